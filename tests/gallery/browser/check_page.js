// Runs inside headless Chromium from a page in the gallery's folder (file
// URLs, --allow-file-access-from-files). Loads each gallery page into a
// frame and checks: every picture loads, every local link names a file
// that exists, and every thumbnail's script shows its picture as the big
// image. Writes a JSON report into #result.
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

function pictureLoads(img) {
  return new Promise((resolve) => {
    const done = () => resolve(img.naturalWidth > 0);
    if (img.complete) return done();
    img.addEventListener("load", done, { once: true });
    img.addEventListener("error", () => resolve(false), { once: true });
  });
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

async function checkPage(frame, page, report) {
  const win = await loadPage(frame, page);
  const doc = win.document;
  const base = new URL(page, location.href);
  const errors = report.errors;

  const imgs = Array.from(doc.images);
  report.pictures += imgs.length;
  for (const img of imgs) {
    if (!img.getAttribute("src")) errors.push(page + ": Bild ohne src");
    else if (!(await pictureLoads(img))) errors.push(page + ": Bild lädt nicht: " + img.src);
  }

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

  for (const img of imgs) {
    for (const attr of Array.from(img.attributes)) {
      const target = attr.name.startsWith("on") ? swapTarget(attr.value) : null;
      if (!target) continue;
      const pageUrl = win.location.href;
      img.dispatchEvent(new win.MouseEvent(attr.name.slice(2), { bubbles: true, cancelable: true }));
      if (frame.contentWindow.location.href !== pageUrl) {
        errors.push(page + ": Vorschaubild verlässt die Seite: " + img.getAttribute("src"));
        await loadPage(frame, page);
        break;
      }
      const big = doc.getElementById(target.id);
      if (!big) {
        errors.push(page + ": kein großes Bild " + target.id);
      } else if (big.getAttribute("src") !== target.url) {
        errors.push(page + ": großes Bild zeigt " + big.getAttribute("src") + " statt " + target.url);
      } else if (!(await pictureLoads(big))) {
        errors.push(page + ": großes Bild lädt nicht: " + target.url);
      } else {
        report.swaps += 1;
      }
    }
  }
}

async function main(pages) {
  const report = { errors: [], pictures: 0, links: 0, swaps: 0, linkedPages: new Set() };
  const frame = document.getElementById("frame");
  for (const page of pages) {
    try {
      await checkPage(frame, page, report);
    } catch (e) {
      report.errors.push(page + ": " + e.message);
    }
  }
  report.linkedPages = Array.from(report.linkedPages).sort();
  document.getElementById("result").textContent = "RESULT" + JSON.stringify(report) + "END";
}
