// Diashow for the Leuchtkasten design: a button under the big image shows
// the pictures of this page one after another until it is pressed again.
(function () {
  "use strict";
  var stage = document.getElementById("buehne");
  var links = document.querySelectorAll(".leiste a.bild");
  if (!stage || links.length < 2) return;

  var button = document.createElement("button");
  button.type = "button";
  button.className = "diashow";
  button.textContent = "Diashow starten";
  button.setAttribute("aria-pressed", "false");
  stage.appendChild(button);

  var timer = null;
  var current = 0;

  function show(index) {
    current = index % links.length;
    links[current].click();
  }
  function stop() {
    clearInterval(timer);
    timer = null;
    button.textContent = "Diashow starten";
    button.setAttribute("aria-pressed", "false");
  }
  button.addEventListener("click", function () {
    if (timer) {
      stop();
      return;
    }
    for (var i = 0; i < links.length; i++) {
      if (links[i].classList.contains("aktiv")) current = i;
    }
    timer = setInterval(function () { show(current + 1); }, 4000);
    button.textContent = "Diashow anhalten";
    button.setAttribute("aria-pressed", "true");
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && timer) stop();
  });
})();
