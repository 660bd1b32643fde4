// Marks the link of the page being shown.
(function () {
  "use strict";
  var here = location.pathname.split("/").pop() || "index.html";
  if (here === "index.html") here = "galerie_1.html";
  var links = document.querySelectorAll(".seiten a");
  for (var i = 0; i < links.length; i++) {
    if (links[i].getAttribute("href") === here) links[i].setAttribute("aria-current", "page");
  }
})();
