// The page's converter API (what the page itself uses):
//   await moxlar.convert(bytes, name, args)  -> {exitCode, console, files}
//   await moxlar.unpack(bytes, name, args)   -> the same for the back-converter
// `bytes` is the picture (a Uint8Array or ArrayBuffer), `name` its file name,
// `args` the option words as typed on the command line (an array, or one
// string split at blanks). A name DOS cannot carry gets the short form the
// converter's DOS layer gives a lone file (PHOTO.JPE for photo.jpeg,
// 86E8ZB~1.GIF for "my pic.gif"); `await moxlar.dosName(name)` tells it.
// `files` maps each file the run wrote (PHOTO.COM, PHOTO.MLT, PHOTO.GIF) to
// its bytes; `screen` ({width, height, rgba}) is the preview's screen of -d
// or -f, as a monitor shows it, or null. The exit code is the native
// converter's for the same words (an option word it refuses ends with 1).
// Runs happen in a Web Worker, one at a time; `options.onConsole(text)`
// receives the console text as it comes.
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

  function words(args) {
    if (args === undefined || args === null) return [];
    if (Array.isArray(args)) return args.map(String).filter((w) => w.length > 0);
    return String(args).split(/\s+/).filter((w) => w.length > 0);
  }

  function post(message, transfers = [], onConsole = undefined) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onConsole });
      ensureWorker().postMessage({ id, ...message }, transfers);
    });
  }

  // The file's own name, without the folders a browser may put before it.
  const fileName = (name) => String(name).split(/[\\/]/).pop();

  // The worker names the picture's file as the converter's DOS layer does
  // (its short-form rule, from the converter's own module) and adds that
  // name to the words.
  function request(kind, bytes, name, args, options = {}) {
    const data = bytes instanceof Uint8Array ? bytes.slice() : new Uint8Array(bytes);
    return post({ kind, bytes: data, name: fileName(name), words: words(args) }, [data.buffer], options.onConsole);
  }

  global.moxlar = {
    convert: (bytes, name, args, options) => request('convert', bytes, name, args, options),
    unpack: (bytes, name, args, options) => request('unpack', bytes, name, args, options),
    // The DOS name a file of this name gets in a run: "PHOTO.JPE" for
    // "photo.jpeg" (a promise).
    dosName: (name) => post({ kind: 'dosName', name: fileName(name) }),
    // Why the converter refuses an option word before any run ("Sorry,
    // ..."), or "" when it takes it (a promise).
    optionRefusal: (word) => post({ kind: 'optionRefusal', name: String(word) }),
  };
})(self);
