// The page's script, built into brimblet.js after emscripten's loader and the module: the
// canvas in device pixels, the animation frames, full screen, the URL parameters and their
// notes, and the settings panel. It decides nothing itself: every event goes to the saver in
// the module (src/web), and the saver's frames come back as pixels, of which only the
// damaged box is copied.

// A module that the browser cannot run (a WebAssembly without SIMD128) is said on the page.
Module["onAbort"] = function () {
  const failure = document.getElementById("failure");
  failure.textContent = "Brimblet could not start: this browser cannot run its WebAssembly module.";
  failure.hidden = false;
};

Module["onRuntimeInitialized"] = function () {
  "use strict";
  const canvas = document.getElementById("brimblet");
  const context = canvas.getContext("2d", { alpha: false });
  const saver = _brimblet_new();
  const kSettingCount = 7;
  let image = null; // an ImageData over the module's pixels, made again when they move
  let started = false;
  let setUps = 0;
  let ratio = 1; // the device pixel ratio the canvas was last fitted to

  const text = (pointer) => UTF8ToString(pointer);
  // A string on the module's stack for the length of one call.
  const onStack = (value) => {
    const length = lengthBytesUTF8(value) + 1;
    const at = stackAlloc(length);
    stringToUTF8(value, at, length);
    return at;
  };

  // A note on a parameter of the address, until its button closes it.
  function note(message) {
    const line = document.createElement("p");
    const words = document.createElement("span");
    const close = document.createElement("button");
    words.textContent = message;
    close.type = "button";
    close.textContent = "\u00d7";
    close.setAttribute("aria-label", "Close this note");
    close.addEventListener("click", () => line.remove());
    line.append(words, close);
    document.getElementById("notes").appendChild(line);
  }

  function showFailure(failed) {
    const failure = document.getElementById("failure");
    failure.hidden = !failed;
    failure.textContent = failed ? text(_brimblet_message(saver)) : "";
  }

  // --- the URL's parameters, by the Linux program's option names ------------------------
  // Each with its length in bytes, so that a NUL in it is the module's to refuse. (Written
  // without destructuring, which emscripten 3.1.6's optimiser cannot read.)
  new URLSearchParams(window.location.search).forEach((value, name) => {
    const top = stackSave();
    const refused = _brimblet_parameter(saver, onStack(name), lengthBytesUTF8(name), onStack(value),
                                        lengthBytesUTF8(value), value !== "" ? 1 : 0) === 1;
    stackRestore(top);
    if (refused) note(text(_brimblet_message(saver)));
  });

  // --- the pixels ---------------------------------------------------------------------------
  function pixelsImage() {
    const at = _brimblet_pixels(saver), width = _brimblet_width(saver), height = _brimblet_height(saver);
    if (at === 0 || width === 0 || height === 0) return null;
    if (image === null || image.width !== width || image.height !== height || image.data.byteOffset !== at ||
        image.data.buffer !== HEAPU8.buffer)
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, at, width * height * 4), width, height);
    return image;
  }

  function copyDamage() {
    const box = _brimblet_take_damage(saver) >> 2;
    const x = HEAP32[box], y = HEAP32[box + 1], right = HEAP32[box + 2], bottom = HEAP32[box + 3];
    const pixels = pixelsImage();
    if (pixels === null || right <= x || bottom <= y) return;
    if (pixels.width !== canvas.width || pixels.height !== canvas.height) return;
    context.putImageData(pixels, 0, 0, x, y, right - x, bottom - y);
  }

  // The canvas in device pixels; a new size (the window's, or the pixel ratio's) sets the
  // flight up again under the session's rule.
  function fit() {
    const box = canvas.getBoundingClientRect();
    ratio = window.devicePixelRatio || 1;
    const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
    if (started && width === canvas.width && height === canvas.height) return;
    canvas.width = width;
    canvas.height = height;
    ++setUps;
    showFailure(started ? !_brimblet_resize(saver, width, height) : !_brimblet_start(saver, width, height));
    started = true;
    copyDamage();
  }

  // A hidden page draws nothing; the frame clock drops the frames it missed, so the flight
  // goes on from where it was. A new pixel ratio (another monitor, a zoom) fires no resize
  // everywhere: it is looked for at every frame.
  const unpaced = _brimblet_unpaced(saver) !== 0;
  function animationFrame() {
    window.requestAnimationFrame(animationFrame);
    if (document.hidden) return;
    if ((window.devicePixelRatio || 1) !== ratio) fit();
    if (unpaced || _brimblet_tick(saver) === 1) copyDamage();
  }
  // Unpaced, the steps run in tasks of their own, one after the other, between the
  // animation frames that show the last of them; not while the page is hidden, nor once
  // frames= is reached.
  const steps = new MessageChannel();
  let stepping = false;
  steps.port1.onmessage = () => {
    stepping = unpaced && !document.hidden && _brimblet_tick(saver) !== 2;
    if (stepping) steps.port2.postMessage(0);
  };
  const stepUnpaced = () => {
    if (unpaced && !stepping && !document.hidden) steps.port2.postMessage(0);
  };
  document.addEventListener("visibilitychange", stepUnpaced);

  // --- full screen, where input ends it as in the full-screen saver --------------------------
  const inFullScreen = () => document.fullscreenElement === canvas;
  function enterFullScreen() {
    if (!inFullScreen() && canvas.requestFullscreen) canvas.requestFullscreen().catch(() => {});
  }
  function input(kind, x, y) {
    if (inFullScreen() && _brimblet_input(saver, kind, x, y)) document.exitFullscreen().catch(() => {});
  }
  document.addEventListener("fullscreenchange", () => {
    _brimblet_full_screen(saver, inFullScreen() ? 1 : 0);
    fit();
  });
  // F goes full screen, but not in a control, which has keys of its own.
  document.addEventListener("keydown", (event) => {
    if (inFullScreen()) {
      event.preventDefault();
      input(0, 0, 0);
    } else if ((event.key === "f" || event.key === "F") && !event.ctrlKey && !event.altKey && !event.metaKey &&
               !(event.target instanceof Element && event.target.closest("button, input, select, textarea, form"))) {
      enterFullScreen();
    }
  });
  document.addEventListener("mousedown", () => input(1, 0, 0));
  document.addEventListener("mousemove", (event) => input(2, Math.round(event.clientX), Math.round(event.clientY)));
  document.getElementById("full-screen").addEventListener("click", enterFullScreen);

  // --- the settings panel: the configuration dialog's fields and rules --------------------
  const panel = document.getElementById("settings");
  const gear = document.getElementById("gear");
  const message = document.getElementById("settings-message");
  const slider = document.getElementById("speed");
  const keys = [];
  for (let id = 0; id < kSettingCount; ++id) keys.push(text(_brimblet_field_key(id)));
  const fieldOf = (id) => document.getElementById(keys[id]);

  function fillPanel() {
    for (let id = 1; id < kSettingCount - 1; ++id) fieldOf(id).value = String(_brimblet_panel_value(saver, id) >>> 0);
    fieldOf(kSettingCount - 1).checked = _brimblet_panel_value(saver, kSettingCount - 1) !== 0;
    slider.value = String(_brimblet_panel_speed_position(saver));
    message.textContent = "";
  }
  // As the dialog reads an edit field: digits only, 32 bits at most; anything else is 0.
  const numberOf = (typed) => /^\s*[0-9]{1,10}\s*$/.test(typed) && Number(typed) <= 0xFFFFFFFF ? Number(typed) : 0;
  function readPanel() {
    for (let id = 1; id < kSettingCount - 1; ++id) _brimblet_panel_set(saver, id, numberOf(fieldOf(id).value));
    _brimblet_panel_set(saver, kSettingCount - 1, fieldOf(kSettingCount - 1).checked ? 1 : 0);
  }
  function showPanel(show) {
    panel.hidden = !show;
    gear.setAttribute("aria-expanded", show ? "true" : "false");
    if (!show) return;
    _brimblet_panel_open(saver);
    fillPanel();
  }
  gear.addEventListener("click", () => showPanel(panel.hidden));
  slider.addEventListener("change", () => {
    slider.value = String(_brimblet_panel_speed(saver, Number(slider.value)));
  });
  document.getElementById("defaults").addEventListener("click", () => {
    _brimblet_panel_defaults(saver);
    fillPanel();
  });
  document.getElementById("cancel").addEventListener("click", () => showPanel(false));
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || panel.hidden || inFullScreen()) return;
    showPanel(false);
    gear.focus();
  });
  panel.addEventListener("submit", (event) => {
    event.preventDefault();
    readPanel();
    const refused = _brimblet_panel_confirm(saver);
    if (refused < 0) {
      showPanel(false);
      showFailure(false);
      copyDamage();
      return;
    }
    if (refused > kSettingCount) {
      showPanel(false);
      showFailure(true);
      return;
    }
    message.textContent = text(_brimblet_message(saver));
    if (refused < kSettingCount) {
      fieldOf(refused).focus();
      fieldOf(refused).select();
    }
  });

  // For the page's tests: what the saver has done so far.
  window.brimbletPage = { frames: () => _brimblet_frames(saver) >>> 0, setUps: () => setUps };

  window.addEventListener("resize", fit);
  fit();
  document.getElementById("about").hidden = false; // what the page is, until it fades
  window.requestAnimationFrame(animationFrame);
  stepUnpaced();
};
