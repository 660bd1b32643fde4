// Diashow for the Leuchtkasten design: a button under the big image shows
// the pictures one after another, on through the pages of the gallery, until
// it is pressed again, Escape is pressed or the last picture is reached.
(function () {
  "use strict";
  var gallery = window.Galerie;
  var stage = document.getElementById("buehne");
  var links = document.querySelectorAll(".leiste a.bild");
  if (!gallery || !stage || links.length < 1) return;

  var button = document.createElement("button");
  button.type = "button";
  button.className = "diashow";
  button.setAttribute("aria-pressed", "false");
  stage.appendChild(button);

  var timer = null;

  function stop() {
    clearInterval(timer);
    timer = null;
    button.textContent = "Diashow starten";
    button.setAttribute("aria-pressed", "false");
  }
  function start() {
    timer = setInterval(function () {
      if (!gallery.weiter(gallery.diashowHash)) stop();
    }, 4000);
    button.textContent = "Diashow anhalten";
    button.setAttribute("aria-pressed", "true");
  }
  button.addEventListener("click", function () {
    if (timer) stop();
    else start();
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && timer) stop();
  });
  stop();
  if (location.hash === gallery.diashowHash) start();
})();
