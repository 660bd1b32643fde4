// Filmstreifen: the thumbnails carry the click that shows them big; this
// makes them reachable with the keyboard as well.

// Shows src as the big image with the given id (called by the thumbnails).
function MM_swapImage(id, unused, src) {
  "use strict";
  var big = document.getElementById(id);
  if (!big || !src) return;
  big.src = src;
  var name = src.split("/").pop();
  try {
    name = decodeURIComponent(name);
  } catch (e) {
    // keep the encoded name
  }
  big.alt = name;
  var thumbs = document.querySelectorAll(".streifen .Thumb");
  for (var i = 0; i < thumbs.length; i++) {
    thumbs[i].classList.toggle("aktiv", thumbs[i].alt === name);
  }
}

(function () {
  "use strict";
  var thumbs = document.querySelectorAll(".streifen .Thumb");
  for (var i = 0; i < thumbs.length; i++) {
    var thumb = thumbs[i];
    thumb.tabIndex = 0;
    thumb.setAttribute("role", "button");
    thumb.addEventListener("keydown", function (event) {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        this.click();
      }
    });
  }
  if (thumbs.length) thumbs[0].classList.add("aktiv");

  var here = location.pathname.split("/").pop() || "index.html";
  if (here === "index.html") here = "galerie_1.html";
  var pages = document.querySelectorAll(".seiten a");
  for (var k = 0; k < pages.length; k++) {
    if (pages[k].getAttribute("href") === here) pages[k].setAttribute("aria-current", "page");
  }
})();
