// The page's worker: runs the converter and the back-converter, each a
// WebAssembly module started afresh for every run, with the picture in an
// in-memory working folder. The converter's DOS layer (dos/dos_browser.*)
// asks here to run a carried program or the scaler: that program's module
// gets a copy of the folder, runs, and its changes come back.
/* global makeMoxlar, makeMoxlarGifdecode, makeMoxlarJpegconv, makeMoxlarPngconv, makeMoxlarScale, makeMoxlarUnpack */
'use strict';

importScripts('moxlar-web.js', 'moxlar-gifdecode.js', 'moxlar-jpegconv.js', 'moxlar-pngconv.js',
              'moxlar-scale.js', 'moxlar-unpack.js');

const folder = '/work';
const factories = {
  'moxlar-web': makeMoxlar,
  'moxlar-gifdecode': makeMoxlarGifdecode,
  'moxlar-jpegconv': makeMoxlarJpegconv,
  'moxlar-pngconv': makeMoxlarPngconv,
  'moxlar-scale': makeMoxlarScale,
  'moxlar-unpack': makeMoxlarUnpack,
};
// Carried programs are known by their bytes (the converter writes them out
// before running them); installed ones by their names beside the converter.
const carried = ['moxlar-gifdecode', 'moxlar-jpegconv', 'moxlar-pngconv'];
const installed = ['moxlar-scale'];
const modules = {};  // name -> {bytes, module}

const ready = (async () => {
  await Promise.all(Object.keys(factories).map(async (name) => {
    const response = await fetch(name + '.wasm');
    if (!response.ok) throw new Error('cannot load ' + name + '.wasm');
    const bytes = new Uint8Array(await response.arrayBuffer());
    modules[name] = { bytes, module: await WebAssembly.compile(bytes) };
  }));
})();

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Standard output and error of a program as bytes: not a terminal (as for
// a converter whose output goes to a log), decoded as UTF-8 and handed on
// at each line end and progress dot.
function byteStream(console) {
  const decoder = new TextDecoder();
  let held = [];
  const flush = () => {
    if (held.length) console(decoder.decode(new Uint8Array(held), { stream: true }));
    held = [];
  };
  const put = (code) => {
    if (code === null || code === undefined) return flush();
    held.push(code & 0xff);
    if (code === 10 || code === 46 || held.length >= 4096) flush();
  };
  return { put, flush };
}

// A fresh instance of a program, made synchronously from its compiled module.
function start(name, console, extra) {
  const output = byteStream(console);
  const settings = Object.assign({
    noInitialRun: true,
    quit: (status, thrown) => { throw thrown; },
    stdin: () => null,
    stdout: output.put,
    stderr: output.put,
    instantiateWasm: (imports, received) => {
      const instance = new WebAssembly.Instance(modules[name].module, imports);
      received(instance);
      return instance.exports;
    },
  }, extra);
  factories[name](settings);
  settings.flushOutput = output.flush;
  settings.FS.mkdirTree(folder);
  settings.FS.chdir(folder);
  // No terminal to ask at: a password prompt finds none.
  try { settings.FS.unlink('/dev/tty'); } catch (e) { /* none there */ }
  return settings;
}

// Runs main with the words; an abort (a trap, memory exhausted) ends the
// program the way a fatal signal would.
function runMain(program, words, console) {
  try {
    return program.callMain(words) & 0xff;
  } catch (e) {
    if (e && e.name === 'ExitStatus') return e.status & 0xff;
    console('\n' + String(e && e.message ? e.message : e) + '\n');
    return 134;
  } finally {
    program.flushOutput();
  }
}

// Every file under the folder as path -> bytes.
function readFolder(fs, path = folder, into = new Map()) {
  for (const entry of fs.readdir(path)) {
    if (entry === '.' || entry === '..') continue;
    const full = path + '/' + entry;
    const mode = fs.stat(full).mode;
    if (fs.isDir(mode)) {
      readFolder(fs, full, into);
    } else {
      // Made without a mode of its own (the file system has no umask): the
      // owner may read it.
      if ((mode & 0o400) === 0) fs.chmod(full, mode | 0o600);
      into.set(full, fs.readFile(full));
    }
  }
  return into;
}

function writeFiles(fs, files) {
  for (const [path, bytes] of files) {
    fs.mkdirTree(path.slice(0, path.lastIndexOf('/')));
    fs.writeFile(path, bytes);
  }
}

// The converter's request to run a program (moxlar_page_execute): the exit
// code, or -1 when the program is none the page has.
function executeFor(converter, console) {
  return (program, words) => {
    let name = null;
    if (program.startsWith('/')) {
      const bytes = converter.FS.readFile(program);
      name = carried.find((n) => sameBytes(bytes, modules[n].bytes)) || null;
    } else {
      const base = program.split(/[\\/]/).pop().toLowerCase();
      name = installed.find((n) => n === base) || null;
    }
    if (!name) return -1;
    const before = readFolder(converter.FS);
    const child = start(name, console);
    writeFiles(child.FS, before);
    const code = runMain(child, words, console);
    const after = readFolder(child.FS);
    for (const path of before.keys()) if (!after.has(path)) converter.FS.unlink(path);
    for (const [path, bytes] of after) {
      const old = before.get(path);
      if (!old || !sameBytes(old, bytes)) writeFiles(converter.FS, [[path, bytes]]);
    }
    return code;
  };
}

// Runs one program over one input file: what it printed, its exit code and
// every file it wrote or changed (by name in the folder).
function run(name, bytes, fileName, words, console) {
  let text = '';
  const out = (piece) => { text += piece; console(piece); };
  const extra = {};
  let screen = null;
  if (name === 'moxlar-web') {
    extra.moxlarConsole = out;
    // The preview's screen as RGBA, the last one the run showed.
    extra.moxlarScreen = (pixels, width, height) => {
      const rgba = new Uint8ClampedArray(width * height * 4);
      for (let i = 0; i < width * height; ++i) {
        rgba[i * 4] = pixels[i] >>> 16;
        rgba[i * 4 + 1] = (pixels[i] >>> 8) & 0xff;
        rgba[i * 4 + 2] = pixels[i] & 0xff;
        rgba[i * 4 + 3] = 255;
      }
      screen = { width, height, rgba };
    };
  }
  const program = start(name, out, extra);
  if (name === 'moxlar-web') program.moxlarExecute = executeFor(program, out);
  const input = folder + '/' + fileName;
  program.FS.writeFile(input, bytes);
  const exitCode = runMain(program, words, out);
  const files = {};
  for (const [path, written] of readFolder(program.FS)) {
    if (path === input && sameBytes(written, bytes)) continue;
    files[path.slice(folder.length + 1)] = written;
  }
  return { exitCode, console: text, files, screen };
}

// The DOS name of a picture's file, alone in the working folder, by the
// converter's own rule (dos/names83: the file's name when DOS carries it,
// else its short form), asked of a module of its own.
function dosNameOf(name) {
  return start('moxlar-web', () => {}).ccall('moxlar_dos_name', 'string', ['string'], [name]);
}

const programOf = { convert: 'moxlar-web', unpack: 'moxlar-unpack' };

self.onmessage = async (event) => {
  const { id, kind, bytes, name, words } = event.data;
  try {
    await ready;
    if (kind === 'dosName') {
      self.postMessage({ id, kind: 'done', result: dosNameOf(name) });
      return;
    }
    const console = (text) => self.postMessage({ id, kind: 'console', text });
    const fileName = dosNameOf(name);
    const result = run(programOf[kind], bytes, fileName, [...words, fileName], console);
    const transfers = Object.values(result.files).map((f) => f.buffer);
    if (result.screen) transfers.push(result.screen.rgba.buffer);
    self.postMessage({ id, kind: 'done', result }, transfers);
  } catch (e) {
    self.postMessage({ id, kind: 'failed', message: String(e && e.message ? e.message : e) });
  }
};
