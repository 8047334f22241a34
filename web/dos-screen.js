// The in-page DOS: the picture program runs in DOSBox (the emulators
// package of js-dos, in emulators/), its frames drawn on the page's canvas,
// the page's keys sent to it while the canvas has the focus.
'use strict';

const dosScreen = (function () {
  const canvas = () => document.getElementById('dos-screen');
  const status = (text) => { document.getElementById('dos-status').textContent = text; };
  let program = null;  // {name, bytes}
  let running = null;  // the emulator's command interface
  let keys = null;

  emulators.pathPrefix = new URL('emulators/', document.baseURI).href;

  // DOSBox started in the program's folder, running it at once.
  function config(name) {
    return '[sdl]\nautolock=false\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=auto\ncycles=auto\n' +
           '[mixer]\nnosound=true\n[autoexec]\necho off\nmount c .\nc:\n' + name + '\n';
  }

  function draw(width, height, rgb, rgba) {
    const target = canvas();
    if (target.width !== width || target.height !== height) {
      target.width = width;
      target.height = height;
    }
    const image = new ImageData(width, height);
    if (rgba) {
      image.data.set(rgba.subarray(0, width * height * 4));
    } else {
      for (let i = 0, j = 0; i < width * height; ++i, j += 3) {
        image.data[i * 4] = rgb[j];
        image.data[i * 4 + 1] = rgb[j + 1];
        image.data[i * 4 + 2] = rgb[j + 2];
        image.data[i * 4 + 3] = 255;
      }
    }
    target.getContext('2d').putImageData(image, 0, 0);
    target.dataset.frames = String(Number(target.dataset.frames || 0) + 1);
  }

  // The emulator takes GLFW's key numbers: letters, digits and the space bar
  // are the browser's codes, the other keys a picture program reads are here.
  const emulatorKeys = {
    Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261, ArrowRight: 262,
    ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267, Home: 268, End: 269,
  };
  function keyHandler(pressed) {
    return (event) => {
      if (!running) return;
      const code = emulatorKeys[event.key] ?? (/^Key[A-Z]$|^Digit[0-9]$|^Space$/.test(event.code) ? event.keyCode : null);
      if (code === null) return;
      event.preventDefault();
      running.sendKeyEvent(code, pressed);
    };
  }

  async function run() {
    if (!program) return;
    await stop();
    status('Starting DOS…');
    document.getElementById('stop-dos').disabled = false;
    const target = canvas();
    target.dataset.frames = '0';
    const files = [{ path: program.name, contents: program.bytes },
                   { dosboxConf: config(program.name), jsdosConf: { version: 'js-dos-v8' } }];
    try {
      const started = await emulators.dosboxWorker(files);
      running = started;
      let width = 320;
      let height = 200;
      started.events().onFrameSize((w, h) => { width = w; height = h; });
      started.events().onFrame((rgb, rgba) => draw(width || started.width(), height || started.height(), rgb, rgba));
      keys = { down: keyHandler(true), up: keyHandler(false) };
      target.addEventListener('keydown', keys.down);
      target.addEventListener('keyup', keys.up);
      target.focus();
      status('Running ' + program.name + ': click the screen and press a key as on DOS.');
    } catch (e) {
      status('DOS could not start: ' + e.message);
    }
  }

  async function stop() {
    const was = running;
    running = null;
    document.getElementById('stop-dos').disabled = true;
    if (keys) {
      canvas().removeEventListener('keydown', keys.down);
      canvas().removeEventListener('keyup', keys.up);
      keys = null;
    }
    if (was) {
      await was.exit().catch(() => {});
      status('Stopped.');
    }
  }

  function load(name, bytes) {
    program = { name, bytes };
    status('');
  }

  return { load, run, stop, running: () => running };
})();
