// The page's converter API (what the page itself uses):
//   await moxlar.convert(bytes, name, args)  -> {exitCode, console, files}
//   await moxlar.unpack(bytes, name, args)   -> the same for the back-converter
// `bytes` is the picture (a Uint8Array or ArrayBuffer), `name` its file name,
// `args` the option words as typed on the command line (an array, or one
// string split at blanks). `files` maps each file the run wrote (PHOTO.COM,
// PHOTO.MLT, PHOTO.GIF) to its bytes; `screen` ({width, height, rgba}) is
// the preview's screen of -d or -f, as a monitor shows it, or null. Runs happen in a Web Worker, one at a
// time; `options.onConsole(text)` receives the console text as it comes.
'use strict';

(function (global) {
  const workerUrl = new URL('moxlar-worker.js', document.currentScript ? document.currentScript.src : location.href);
  let worker = null;
  let nextId = 1;
  const pending = new Map();

  function ensureWorker() {
    if (worker) return worker;
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => {
      const message = event.data;
      const request = pending.get(message.id);
      if (!request) return;
      if (message.kind === 'console') {
        if (request.onConsole) request.onConsole(message.text);
        return;
      }
      pending.delete(message.id);
      if (message.kind === 'done') request.resolve(message.result);
      else request.reject(new Error(message.message));
    };
    worker.onerror = (event) => {
      for (const request of pending.values()) request.reject(new Error(event.message || 'worker failed'));
      pending.clear();
    };
    return worker;
  }

  // A name DOS carries as it is: 8.3, letters, digits and the few marks
  // DOS allows. Any other name gets the short form the host side gives it
  // (dos/host_names_posix.cpp): two of its letters, four hex digits of a
  // hash of the whole name, "~1" (the page's folder holds that one
  // picture), up to three letters of its extension: MY3E7F~1.JPG.
  const dosCharacters = /^[A-Za-z0-9_$~!#%&'()@^`{}-]+$/;
  // 32-bit FNV-1a of the name's UTF-8 bytes, folded to 16 bits.
  function nameHash(name) {
    let hash = 2166136261;
    for (const byte of new TextEncoder().encode(name)) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
    return ((hash >>> 16) ^ (hash & 0xffff)).toString(16).toUpperCase().padStart(4, '0');
  }
  function dosName(name) {
    const base = String(name).split(/[\\/]/).pop();
    const dot = base.lastIndexOf('.');
    const stem = dot > 0 ? base.slice(0, dot) : base;
    const extension = dot > 0 ? base.slice(dot + 1) : '';
    if (stem.length <= 8 && extension.length <= 3 && dosCharacters.test(stem) &&
        (extension === '' || dosCharacters.test(extension))) return base;
    const clean = (text) => text.toUpperCase().replace(/[^A-Z0-9_$~!#%&'()@^`{}-]/g, '');
    const shortStem = clean(stem).slice(0, 2) + nameHash(base) + '~1';
    const shortExtension = clean(extension).slice(0, 3);
    return shortExtension ? shortStem + '.' + shortExtension : shortStem;
  }

  function words(args) {
    if (args === undefined || args === null) return [];
    if (Array.isArray(args)) return args.map(String).filter((w) => w.length > 0);
    return String(args).split(/\s+/).filter((w) => w.length > 0);
  }

  function request(kind, bytes, name, args, options = {}) {
    const fileName = dosName(name);
    const data = bytes instanceof Uint8Array ? bytes.slice() : new Uint8Array(bytes);
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onConsole: options.onConsole });
      ensureWorker().postMessage({ id, kind, bytes: data, name: fileName, words: [...words(args), fileName] },
                                 [data.buffer]);
    });
  }

  global.moxlar = {
    convert: (bytes, name, args, options) => request('convert', bytes, name, args, options),
    unpack: (bytes, name, args, options) => request('unpack', bytes, name, args, options),
    dosName,
  };
})(self);
