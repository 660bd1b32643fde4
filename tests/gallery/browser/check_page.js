// Runs inside headless Chromium from a page in the gallery's folder (file
// URLs, --allow-file-access-from-files). Loads each gallery page into a
// frame of the viewport's size and checks: every picture loads, every local
// link names a file that exists, no picture is drawn with more screen pixels
// than its own (at a pixel ratio of 2 at most 1.5 times) or cut to another
// shape, every thumbnail's click or script shows its picture as the big
// image without leaving the page, and the arrow keys and a swipe step
// through the pictures, the keys on to the neighbouring pages. Writes a JSON report into #result.
"use strict";

function loadPage(frame, url) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Zeitüberschreitung: " + url)), 8000);
    frame.onload = () => {
      clearTimeout(timer);
      resolve(frame.contentWindow);
    };
    frame.src = url;
  });
}

// Waits until the frame has loaded another page (after a navigation that the
// page itself started).
function nextLoad(frame) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 4000);
    frame.onload = () => {
      clearTimeout(timer);
      resolve(frame.contentWindow);
    };
  });
}

function pictureLoads(img) {
  return new Promise((resolve) => {
    const done = () => resolve(img.naturalWidth > 0);
    if (img.complete) return done();
    img.addEventListener("load", done, { once: true });
    img.addEventListener("error", () => resolve(false), { once: true });
  });
}

// Gives the page's own load handlers their turn (layout is read afterwards,
// which brings it up to date).
function settle(win) {
  return new Promise((resolve) => win.setTimeout(resolve, 30));
}

function fileExists(url) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.responseType = "arraybuffer";
    request.onload = () => resolve(request.response && request.response.byteLength > 0);
    request.onerror = () => resolve(false);
    try {
      request.open("GET", url);
      request.send();
    } catch (e) {
      resolve(false);
    }
  });
}

// The picture URL a thumbnail's swap script passes: MM_swapImage('bigImg','','URL',0).
function swapTarget(value) {
  const m = /MM_swapImage\(\s*'([^']*)'\s*,\s*'[^']*'\s*,\s*'((?:[^'\\]|\\.)*)'/.exec(value);
  return m ? { id: m[1], url: m[2] } : null;
}

// The picture a thumbnail stands for: its link, its swap script, else the
// picture of the same name above the thumbs folder.
function pictureOf(thumb) {
  const link = thumb.closest("a[href]");
  if (link) return link.getAttribute("href");
  for (const attr of Array.from(thumb.attributes)) {
    const target = attr.name.startsWith("on") ? swapTarget(attr.value) : null;
    if (target) return target.url;
  }
  return thumb.getAttribute("src").replace(/(^|\/)thumbs\//, "$1");
}

// No picture drawn larger than its pixels allow at this pixel ratio.
function checkSharp(win, page, img, report) {
  const rect = img.getBoundingClientRect();
  const style = win.getComputedStyle(img);
  const px = (name) => parseFloat(style.getPropertyValue(name)) || 0;
  const edge = (a, b) => px("border-" + a + "-width") + px("border-" + b + "-width") +
                         px("padding-" + a) + px("padding-" + b);
  // The picture itself: the element's box without its border and padding.
  const box = {
    width: rect.width - edge("left", "right"),
    height: rect.height - edge("top", "bottom")
  };
  if (!img.naturalWidth || box.width < 1 || box.height < 1) return;
  const ratio = win.devicePixelRatio;
  const limit = ratio > 1 ? 1.5 : 1;
  const scale = Math.max(box.width / img.naturalWidth, box.height / img.naturalHeight) * ratio;
  report.measured += 1;
  report.largestScale = Math.max(report.largestScale, Math.round(scale * 1000) / 1000);
  const fit = style.getPropertyValue("object-fit");
  const shape = (box.width / box.height) / (img.naturalWidth / img.naturalHeight);
  if (fit !== "contain" && fit !== "scale-down" && Math.abs(shape - 1) > 0.03) {
    report.errors.push(page + ": " + img.getAttribute("src") + " " + img.naturalWidth + "x" +
                       img.naturalHeight + " beschnitten oder verzerrt auf " +
                       box.width.toFixed(1) + "x" + box.height.toFixed(1));
  }
  if (scale > limit + 0.01) {
    report.errors.push(page + ": " + img.getAttribute("src") + " " + img.naturalWidth + "x" +
                       img.naturalHeight + " gezeigt mit " + box.width.toFixed(1) + "x" +
                       box.height.toFixed(1) + " bei Pixelverhältnis " + ratio +
                       " (" + scale.toFixed(2) + "fach)");
  }
}

function press(win, key) {
  win.document.body.dispatchEvent(
      new win.KeyboardEvent("keydown", { key: key, bubbles: true, cancelable: true }));
}

// A one-finger horizontal swipe of dx pixels over the big image.
function swipe(win, dx) {
  const big = win.document.getElementById("bigImg");
  const box = big.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const touch = (cx) => new win.Touch({ identifier: 1, target: big, clientX: cx, clientY: y });
  const fire = (type, t, list) => big.dispatchEvent(new win.TouchEvent(type, {
    touches: list, changedTouches: [t], bubbles: true, cancelable: true }));
  const start = touch(x - dx / 2);
  fire("touchstart", start, [start]);
  const end = touch(x + dx / 2);
  fire("touchend", end, []);
}

async function bigShows(win, page, url, what, report) {
  const big = win.document.getElementById("bigImg");
  if (!big) {
    report.errors.push(page + ": " + what + ": kein großes Bild");
    return false;
  }
  if (big.getAttribute("src") !== url) {
    report.errors.push(page + ": " + what + ": großes Bild zeigt " + big.getAttribute("src") +
                       " statt " + url);
    return false;
  }
  if (!(await pictureLoads(big))) {
    report.errors.push(page + ": " + what + ": großes Bild lädt nicht: " + url);
    return false;
  }
  await settle(win);
  checkSharp(win, page, big, report);
  return true;
}

// Steps with the arrow keys through the page's pictures, swipes one back and
// forth, and steps on to the next page and back to this page's last picture.
async function checkStepping(frame, win, page, pages, report) {
  const doc = win.document;
  const thumbs = Array.from(doc.querySelectorAll("main img.Thumb"));
  if (!thumbs.length) return;
  const urls = thumbs.map(pictureOf);
  if (!doc.getElementById("bigImg")) {
    // A sheet without a big image opens its viewer from a thumbnail.
    thumbs[0].dispatchEvent(new win.MouseEvent("click", { bubbles: true, cancelable: true }));
    if (!(await bigShows(win, page, urls[0], "Betrachter", report))) return;
  }
  if (!(await bigShows(win, page, urls[0], "erstes Bild", report))) return;
  for (let i = 1; i < thumbs.length; i++) {
    press(win, "ArrowRight");
    if (!(await bigShows(win, page, urls[i], "Pfeil rechts zu Bild " + (i + 1), report))) return;
    report.keySteps += 1;
  }
  for (let i = thumbs.length - 2; i >= 0 && i >= thumbs.length - 3; i--) {
    press(win, "ArrowLeft");
    if (!(await bigShows(win, page, urls[i], "Pfeil links zu Bild " + (i + 1), report))) return;
    report.keySteps += 1;
  }
  const at = Math.max(thumbs.length - 3, 0);
  if (thumbs.length > 1) {
    swipe(win, -120);
    if (!(await bigShows(win, page, urls[at + 1], "Wischen nach links", report))) return;
    swipe(win, 120);
    if (!(await bigShows(win, page, urls[at], "Wischen nach rechts", report))) return;
    report.swipes += 2;
  }
  const index = pages.indexOf(page === "index.html" ? "galerie_1.html" : page);
  if (page === "index.html" || index < 0 || index + 1 >= pages.length) return;
  for (let i = at + 1; i < thumbs.length; i++) press(win, "ArrowRight");
  press(win, "ArrowRight");
  const after = await nextLoad(frame);
  const expected = pages[index + 1];
  if (!after || after.location.pathname.split("/").pop() !== expected) {
    report.errors.push(page + ": Pfeil rechts nach dem letzten Bild führt nicht zu " + expected);
    return;
  }
  report.pageSteps += 1;
  const first = Array.from(after.document.querySelectorAll("main img.Thumb")).map(pictureOf);
  if (!(await bigShows(after, expected, first[0], "nächste Seite", report))) return;
  press(after, "ArrowLeft");
  const back = await nextLoad(frame);
  if (!back || back.location.pathname.split("/").pop() !== page) {
    report.errors.push(expected + ": Pfeil links vor dem ersten Bild führt nicht zu " + page);
    return;
  }
  if (await bigShows(back, page, urls[urls.length - 1], "zurück zum letzten Bild", report)) {
    report.pageSteps += 1;
  }
}

async function checkPage(frame, page, pages, report) {
  const win = await loadPage(frame, page);
  const doc = win.document;
  const base = new URL(page, location.href);
  const errors = report.errors;
  win.addEventListener("error", (e) => errors.push(page + ": Skriptfehler: " + e.message));
  if (win.devicePixelRatio !== report.ratio) {
    errors.push(page + ": Pixelverhältnis " + win.devicePixelRatio + " statt " + report.ratio);
  }

  const imgs = Array.from(doc.images);
  report.pictures += imgs.length;
  for (const img of imgs) {
    if (!img.getAttribute("src")) errors.push(page + ": Bild ohne src");
    else if (!(await pictureLoads(img))) errors.push(page + ": Bild lädt nicht: " + img.src);
  }
  await settle(win);
  for (const img of imgs) checkSharp(win, page, img, report);

  for (const a of Array.from(doc.querySelectorAll("a[href]"))) {
    const href = a.getAttribute("href");
    if (href.startsWith("#")) continue;
    const url = new URL(href, base);
    if (url.protocol !== "file:") {
      errors.push(page + ": Verweis nach außen: " + href);
      continue;
    }
    report.links += 1;
    if (!(await fileExists(url.href))) errors.push(page + ": Verweis ohne Datei: " + href);
    if (/\.html$/.test(url.pathname)) report.linkedPages.add(url.pathname.split("/").pop());
  }

  // Each thumbnail with a script or a link shows its picture on the page.
  const thumbs = Array.from(doc.querySelectorAll("main img.Thumb"));
  for (const img of thumbs) {
    const scripted = Array.from(img.attributes).some((a) => a.name.startsWith("on"));
    if (!scripted && !img.closest("a[href]")) continue;
    const pageUrl = win.location.href;
    img.dispatchEvent(new win.MouseEvent("click", { bubbles: true, cancelable: true }));
    if (frame.contentWindow.location.href !== pageUrl) {
      errors.push(page + ": Vorschaubild verlässt die Seite: " + img.getAttribute("src"));
      await loadPage(frame, page);
      return;
    }
    if (await bigShows(win, page, pictureOf(img), "Klick", report)) report.swaps += 1;
  }
  await checkStepping(frame, await loadPage(frame, page), page, pages, report);
}

async function main(pages, ratio) {
  const report = {
    errors: [], pictures: 0, links: 0, swaps: 0, keySteps: 0, swipes: 0, pageSteps: 0, measured: 0,
    largestScale: 0, ratio: ratio, linkedPages: new Set()
  };
  const frame = document.getElementById("frame");
  const galleryPages = pages.filter((p) => p !== "index.html");
  for (const page of pages) {
    try {
      await checkPage(frame, page, galleryPages, report);
    } catch (e) {
      report.errors.push(page + ": " + e.message);
    }
  }
  report.linkedPages = Array.from(report.linkedPages).sort();
  document.getElementById("result").textContent = "RESULT" + JSON.stringify(report) + "END";
}
