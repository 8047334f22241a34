// The in-page DOS: the picture program runs in DOSBox (the emulators
// package of js-dos, in emulators/, loaded only when a program is there to
// run), its frames drawn on the page's canvas at every size the emulator
// switches to, the page's keys sent while the canvas has the focus. The
// keys arrive as a US keyboard types them (Shift and the punctuation keys
// pressed as DOS expects), whatever the keyboard in front of the page;
// Tab and Shift+Tab leave the screen. A row of on-screen keys types into
// DOS where there is no keyboard.
'use strict';

const dosScreen = (function () {
  const element = (id) => document.getElementById(id);
  const canvas = () => element('dos-screen');
  let program = null;  // {name, bytes}
  let running = null;  // the emulator's command interface
  let loading = null;  // the emulator's script, a promise of its module
  let listeners = null;

  function status(text) {
    element('dos-status').textContent = text;
  }

  // The emulator's script, once: a promise of its module, rejected when it
  // cannot load (blocked, missing, refused by a policy).
  function emulator() {
    if (!loading) {
      loading = new Promise((resolve, reject) => {
        if (typeof emulators !== 'undefined') {
          resolve(emulators);
          return;
        }
        const script = document.createElement('script');
        script.src = new URL('emulators/emulators.js', document.baseURI).href;
        script.onload = () => {
          if (typeof emulators === 'undefined') reject(new Error('the emulator\'s script did not start'));
          else resolve(emulators);
        };
        script.onerror = () => reject(new Error('the emulator\'s script did not load'));
        document.head.append(script);
      }).then((module) => {
        module.pathPrefix = new URL('emulators/', document.baseURI).href;
        return module;
      });
      loading.catch(() => {});
    }
    return loading;
  }

  // The emulator reads the names of its files as UTF-8: a letter above 127
  // (é is 82h in code page 437) cannot reach DOS as its byte. Such a
  // program runs under its name with each such letter as "_".
  const emulatorName = (name) => [...name].map((c) => (c.charCodeAt(0) < 128 ? c : '_')).join('');

  // DOSBox started in the program's folder, running it at once. In
  // AUTOEXEC a "%" starts a variable: it is doubled to stay itself. The
  // line starts with the drive, so that no name is read as a comment.
  function config(name) {
    return '[sdl]\nautolock=false\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=auto\ncycles=auto\n' +
           '[mixer]\nnosound=true\n[autoexec]\necho off\nmount c .\nc:\nC:\\' + name.replaceAll('%', '%%') + '\n';
  }

  // A frame at the emulator's present size: a frame of another size (one
  // sent before a mode change reached the page) is left out.
  function draw(width, height, rgb, rgba) {
    const pixels = width * height;
    if (!pixels || (rgba ? rgba.length < pixels * 4 : !rgb || rgb.length < pixels * 3)) return;
    const target = canvas();
    if (target.width !== width || target.height !== height) {
      target.width = width;
      target.height = height;
    }
    const image = new ImageData(width, height);
    if (rgba) {
      image.data.set(rgba.subarray(0, pixels * 4));
    } else {
      for (let i = 0, j = 0; i < pixels; ++i, j += 3) {
        image.data[i * 4] = rgb[j];
        image.data[i * 4 + 1] = rgb[j + 1];
        image.data[i * 4 + 2] = rgb[j + 2];
        image.data[i * 4 + 3] = 255;
      }
    }
    target.getContext('2d').putImageData(image, 0, 0);
    target.dataset.frames = String(Number(target.dataset.frames || 0) + 1);
  }

  function clear() {
    const target = canvas();
    target.width = 320;
    target.height = 200;
    target.getContext('2d').clearRect(0, 0, target.width, target.height);
    target.dataset.frames = '0';
  }

  // --- Keys ------------------------------------------------------------------

  // The emulator takes GLFW's key numbers. Characters are typed as on a US
  // keyboard: the key that makes them, with Shift where it needs it.
  const shift = 340;
  const control = 341;
  const alt = 342;
  const unshifted = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ";
  const shifted = '~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:"ZXCVBNM<>? ';
  const keyOf = {};
  for (let i = 0; i < unshifted.length; ++i) {
    const character = unshifted[i];
    const code = /[a-z]/.test(character) ? character.toUpperCase().charCodeAt(0) : character.charCodeAt(0);
    keyOf[character] = { code, shift: false };
    keyOf[shifted[i]] = { code, shift: shifted[i] !== ' ' };
  }
  // Keys that type no character, by the browser's name for them.
  const namedKeys = {
    Escape: 256, Enter: 257, Backspace: 259, Insert: 260, Delete: 261, ArrowRight: 262, ArrowLeft: 263,
    ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267, Home: 268, End: 269, Pause: 284,
    F1: 290, F2: 291, F3: 292, F4: 293, F5: 294, F6: 295, F7: 296, F8: 297, F9: 298, F10: 299, F11: 300, F12: 301,
  };

  // Key events in the order given: the emulator never sees a key before
  // the Shift it needs.
  function send(events) {
    if (!running) return;
    for (const [code, pressed] of events) running.sendKeyEvent(code, pressed);
  }

  // One character as a US keyboard types it; false when it has no key.
  function typeCharacter(character, { ctrl = false, altKey = false } = {}) {
    const key = keyOf[character];
    if (!key) return false;
    const around = [];
    if (key.shift) around.push(shift);
    if (ctrl) around.push(control);
    if (altKey) around.push(alt);
    send([...around.map((code) => [code, true]), [key.code, true], [key.code, false],
          ...around.reverse().map((code) => [code, false])]);
    return true;
  }

  function typeText(text) {
    for (const character of text) {
      if (character === '\n') send([[namedKeys.Enter, true], [namedKeys.Enter, false]]);
      else typeCharacter(character);
    }
  }

  function pressKey(name) {
    const code = namedKeys[name];
    if (code !== undefined) send([[code, true], [code, false]]);
  }

  // A key pressed on the page: characters by what they type, other keys by
  // their names, pressed and released as the page sees them. Tab and
  // Shift+Tab are the page's: they move the focus on.
  function onKey(event) {
    if (!running || event.key === 'Tab' || event.isComposing) return;
    const pressed = event.type === 'keydown';
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    if (event.key.length === 1 || [...event.key].length === 1) {
      event.preventDefault();
      if (pressed) typeCharacter(event.key, { ctrl: event.ctrlKey && !altGraph, altKey: event.altKey && !altGraph });
      return;
    }
    const code = namedKeys[event.key];
    if (code === undefined) return;
    event.preventDefault();
    const around = [];
    if (event.shiftKey) around.push(shift);
    if (event.ctrlKey) around.push(control);
    if (event.altKey) around.push(alt);
    if (pressed) send([...around.map((c) => [c, true]), [code, true], ...around.reverse().map((c) => [c, false])]);
    else send([[code, false]]);
  }

  // --- Runs ---------------------------------------------------------------------

  async function run() {
    await stop();
    if (!program) return;
    element('stop-dos').disabled = false;
    status('Starting DOS…');
    clear();
    const name = emulatorName(program.name);
    // A copy: the emulator takes the bytes it is handed to its worker.
    const files = [{ path: name, contents: program.bytes.slice() },
                   { dosboxConf: config(name), jsdosConf: { version: 'js-dos-v8' } }];
    let module;
    try {
      module = await emulator();
    } catch (e) {
      unavailable();
      return;
    }
    try {
      // An emulator that neither starts nor fails leaves the panel waiting
      // no longer than this.
      const started = await Promise.race([module.dosboxWorker(files), new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error('it did not start within a minute')), 60000);
      })]);
      running = started;
      started.events().onFrame((rgb, rgba) => draw(started.width(), started.height(), rgb, rgba));
      const target = canvas();
      listeners = onKey;
      target.addEventListener('keydown', listeners);
      target.addEventListener('keyup', listeners);
      target.focus();
      status(name === program.name ? `Running ${name}.`
        : `Running ${program.name} as ${name}: this DOS cannot show letters above 127 in a name.`);
    } catch (e) {
      element('stop-dos').disabled = true;
      status('DOS could not start: ' + e.message);
    }
  }

  async function stop() {
    const was = running;
    running = null;
    element('stop-dos').disabled = true;
    if (listeners) {
      canvas().removeEventListener('keydown', listeners);
      canvas().removeEventListener('keyup', listeners);
      listeners = null;
    }
    if (was) {
      await was.exit().catch(() => {});
      status('Stopped.');
    }
  }

  function unavailable() {
    element('run-dos').disabled = true;
    element('stop-dos').disabled = true;
    element('dos-box').dataset.available = 'no';
    status('The in-page DOS is not available: its emulator did not load. The files above are complete; ' +
           'run the .COM in DOSBox or on a DOS PC.');
  }

  // A new program: the screen of the last one goes, and the emulator's
  // script is fetched now, so that a failure shows before anyone presses Run.
  async function load(name, bytes) {
    await stop();
    program = { name, bytes };
    clear();
    status('');
    try {
      await emulator();
      element('run-dos').disabled = false;
      element('dos-box').dataset.available = 'yes';
    } catch (e) {
      unavailable();
    }
  }

  // Leaves the screen empty and the program gone (a conversion that made none).
  async function forget() {
    await stop();
    program = null;
    clear();
    status('');
  }

  return { load, forget, run, stop, typeText, pressKey, running: () => running };
})();
