// Gallery page script of the shipped designs (the same file in each of them).
// It shows a thumbnail's picture as the big image without leaving the page,
// steps to the previous and next picture with buttons, the arrow keys and a
// swipe, on to the neighbouring pages of the gallery, and marks the link of
// the page being shown. A page without a big image (a contact sheet) gets a
// viewer over the page instead. Nothing is loaded from outside the gallery.
// Without script the pages still work: a thumbnail's link opens its picture.

// Called by the thumbnails' event attribute: shows src as the big image.
function MM_swapImage(id, unused, src) {
  "use strict";
  if (window.Galerie && window.Galerie.zeige(src)) return;
  var big = document.getElementById(id);
  if (big && src) big.setAttribute("src", src);
}

(function () {
  "use strict";
  var FIRST = "#erstes";
  var LAST = "#letztes";
  var SHOW = "#diashow";

  // The page links, in order, and the index of the page being shown.
  var here = location.pathname.split("/").pop() || "index.html";
  if (here === "index.html") here = "galerie_1.html";
  var pages = [];
  var pageIndex = -1;
  var menu = document.querySelectorAll(".seiten a[href]");
  for (var k = 0; k < menu.length; k++) {
    var href = menu[k].getAttribute("href");
    if (href === here) {
      menu[k].setAttribute("aria-current", "page");
      pageIndex = pages.length;
    }
    pages.push(href);
  }

  var thumbs = Array.prototype.slice.call(document.querySelectorAll("main img.Thumb"));
  if (!thumbs.length) return;

  // A thumbnail's picture: the target of its link, else the picture of the
  // same name one folder up (images/thumbs/NAME is the thumbnail of images/NAME).
  function pictureOf(thumb) {
    var link = thumb.closest("a[href]");
    if (link) return link.getAttribute("href");
    return thumb.getAttribute("src").replace(/(^|\/)thumbs\/(?=[^\/]*$)/, "$1");
  }
  var urls = thumbs.map(pictureOf);

  var big = document.getElementById("bigImg");
  var sheet = !big;  // no big image on the page: a viewer over it
  var viewer = null;
  var stage = null;
  var current = 0;

  // Never draws the big image with more than 1.5 screen pixels per picture
  // pixel: at ratio 1 at most its own size, at ratio 2 at most 3/4 of it.
  function keepSharp() {
    if (!big.naturalWidth) return;
    var scale = Math.min(1, 1.5 / (window.devicePixelRatio || 1));
    var width = Math.floor(big.naturalWidth * scale);
    var height = Math.floor(big.naturalHeight * scale);
    big.style.maxWidth = "min(100%, " + width + "px)";
    big.style.maxHeight = "min(var(--hoehe, 78vh), " + height + "px)";
  }

  // Buttons and counter under the big image.
  var bar = document.createElement("div");
  bar.className = "blaettern";
  var back = button("\u2039 Zur\u00fcck", "Vorheriges Bild", function () { step(-1); });
  var count = document.createElement("span");
  count.className = "zaehler";
  count.setAttribute("aria-live", "polite");
  var next = button("Weiter \u203a", "N\u00e4chstes Bild", function () { step(1); });
  bar.appendChild(back);
  bar.appendChild(count);
  bar.appendChild(next);
  if (!sheet) setUp();

  function setUp() {
    stage = big.parentNode;
    stage.appendChild(bar);
    big.addEventListener("load", keepSharp);
    if (big.complete) keepSharp();
    // A horizontal swipe over the big image steps; a vertical one scrolls.
    var startX = null;
    var startY = 0;
    stage.addEventListener("touchstart", function (event) {
      startX = event.touches.length === 1 ? event.touches[0].clientX : null;
      if (startX !== null) startY = event.touches[0].clientY;
    }, { passive: true });
    stage.addEventListener("touchend", function (event) {
      if (startX === null || !event.changedTouches.length) return;
      var dx = event.changedTouches[0].clientX - startX;
      var dy = event.changedTouches[0].clientY - startY;
      startX = null;
      if (Math.abs(dx) > 40 && Math.abs(dx) > 1.5 * Math.abs(dy)) step(dx < 0 ? 1 : -1);
    }, { passive: true });
  }

  function button(text, label, action) {
    var b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    b.setAttribute("aria-label", label);
    b.addEventListener("click", action);
    return b;
  }

  function makeViewer() {
    var box = document.createElement("div");
    box.className = "betrachter";
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-modal", "true");
    box.setAttribute("aria-label", "Bild");
    box.hidden = true;
    var figure = document.createElement("figure");
    figure.className = "gross";
    big = document.createElement("img");
    big.id = "bigImg";
    big.alt = "";
    figure.appendChild(big);
    var close = button("\u00d7", "Schlie\u00dfen", hideViewer);
    close.className = "schliessen";
    box.appendChild(close);
    box.appendChild(figure);
    box.addEventListener("click", function (event) {
      if (event.target === box) hideViewer();
    });
    document.body.appendChild(box);
    viewer = box;
    setUp();
  }
  function hideViewer() {
    if (!viewer || viewer.hidden) return;
    viewer.hidden = true;
    document.body.classList.remove("betrachtet");
    thumbs[current].focus();
  }

  function show(i) {
    if (sheet && !viewer) makeViewer();
    current = i;
    if (big.getAttribute("src") !== urls[i]) {
      big.style.maxWidth = "";
      big.style.maxHeight = "";
      big.setAttribute("src", urls[i]);
    }
    big.alt = thumbs[i].alt;
    var caption = document.getElementById("bildname");
    if (caption) caption.textContent = thumbs[i].alt;
    for (var t = 0; t < thumbs.length; t++) {
      var li = thumbs[t].closest("li") || thumbs[t];
      li.classList.toggle("aktiv", t === i);
      if (t === i) thumbs[t].setAttribute("aria-current", "true");
      else thumbs[t].removeAttribute("aria-current");
    }
    count.textContent = (i + 1) + " / " + thumbs.length;
    back.disabled = i === 0 && pageIndex <= 0;
    next.disabled = i === thumbs.length - 1 && (pageIndex < 0 || pageIndex >= pages.length - 1);
    if (viewer && viewer.hidden) {
      viewer.hidden = false;
      document.body.classList.add("betrachtet");
      next.focus();
    }
    [i - 1, i + 1].forEach(function (n) {
      if (n >= 0 && n < urls.length) new Image().src = urls[n];
    });
  }

  // One picture on; past the page's end or start, the neighbouring page.
  // Returns false at the end of the gallery.
  function step(delta, hash) {
    var i = current + delta;
    if (i >= 0 && i < thumbs.length) {
      show(i);
      return true;
    }
    var p = pageIndex + (delta > 0 ? 1 : -1);
    if (pageIndex < 0 || p < 0 || p >= pages.length) return false;
    location.href = pages[p] + (hash || (delta < 0 ? LAST : sheet ? FIRST : ""));
    return true;
  }

  window.Galerie = {
    // Shows the picture of the given URL when it belongs to a thumbnail of this page.
    zeige: function (url) {
      var i = urls.indexOf(url);
      if (i < 0) return false;
      show(i);
      return true;
    },
    weiter: function (hash) { return step(1, hash); },
    diashowHash: SHOW
  };

  thumbs.forEach(function (thumb, i) {
    var link = thumb.closest("a[href]");
    var target = link || thumb;
    if (!link && !sheet && !thumb.hasAttribute("onclick")) return;
    if (!link) {
      thumb.tabIndex = 0;
      thumb.setAttribute("role", "button");
      thumb.addEventListener("keydown", function (event) {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          show(i);
        }
      });
    }
    target.addEventListener("click", function (event) {
      event.preventDefault();
      show(i);
      if (!sheet) {
        var box = big.getBoundingClientRect();
        var hidden = box.top < 0 || box.bottom > window.innerHeight;
        if (hidden) stage.scrollIntoView({ block: "nearest" });
      }
    });
  });

  document.addEventListener("keydown", function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    var t = event.target;
    if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
    if (sheet && (!viewer || viewer.hidden)) return;
    if (event.key === "ArrowLeft") step(-1);
    else if (event.key === "ArrowRight") step(1);
    else if (event.key === "Escape") hideViewer();
    else return;
    event.preventDefault();
  });

  var start = location.hash === LAST ? thumbs.length - 1 : 0;
  if (sheet) {
    current = start;
    if ([FIRST, LAST, SHOW].indexOf(location.hash) >= 0) show(start);
  } else {
    show(start);
  }
})();
