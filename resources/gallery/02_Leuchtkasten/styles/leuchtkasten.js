// Leuchtkasten: a thumbnail shows its picture on the stage instead of
// leaving the page; without script its link opens the picture itself.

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
  var caption = document.getElementById("bildname");
  if (caption) caption.textContent = name;
}

(function () {
  "use strict";
  var big = document.getElementById("bigImg");
  var links = document.querySelectorAll(".leiste a.bild");

  function select(link) {
    for (var i = 0; i < links.length; i++) links[i].classList.toggle("aktiv", links[i] === link);
  }

  for (var i = 0; i < links.length; i++) {
    links[i].addEventListener("click", function (event) {
      if (!big) return;
      event.preventDefault();
      MM_swapImage("bigImg", "", this.getAttribute("href"), 0);
      select(this);
      var box = big.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) big.scrollIntoView({ block: "nearest" });
    });
  }
  if (links.length) select(links[0]);
  var caption = document.getElementById("bildname");
  if (big && caption) caption.textContent = big.alt;

  var here = location.pathname.split("/").pop() || "index.html";
  if (here === "index.html") here = "galerie_1.html";
  var pages = document.querySelectorAll(".seiten a");
  for (var k = 0; k < pages.length; k++) {
    if (pages[k].getAttribute("href") === here) pages[k].setAttribute("aria-current", "page");
  }
})();
