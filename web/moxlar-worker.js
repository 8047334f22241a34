// The page's worker: runs the converter and the back-converter, each a
// WebAssembly module started afresh for every run, with the picture in an
// in-memory working folder. The converter's DOS layer (dos/dos_browser.*)
// asks here to run a carried program or the scaler: that program's module
// gets a copy of the folder, runs, and what it leaves comes back.
//
// The programs and their factories are listed by the build
// (moxlar-programs.js). A program's glue and module are fetched when a run
// first needs it; a carried program ships inside the converter only, and
// is known by the name marked in the bytes the converter writes out.
'use strict';

importScripts('moxlar-programs.js');
/* global moxlarPrograms */

const folder = '/work';
const modules = {};  // name -> compiled WebAssembly module
const fetched = {};  // name -> promise of its compiled module

function loadGlue(name) {
  const factory = moxlarPrograms[name].factory;
  if (typeof self[factory] !== 'function') importScripts(name + '.js');
  return self[factory];
}

// A program that ships as a file of its own, fetched and compiled once.
function fetchProgram(name) {
  if (!fetched[name]) {
    fetched[name] = (async () => {
      const response = await fetch(name + '.wasm');
      if (!response.ok) throw new Error('cannot load ' + name + '.wasm');
      modules[name] = await WebAssembly.compile(new Uint8Array(await response.arrayBuffer()));
      loadGlue(name);
    })();
    fetched[name].catch(() => { delete fetched[name]; });
  }
  return fetched[name];
}

// The name a carried program's module is marked with (its custom section
// "moxlar.program"), read from its bytes without compiling them; null for
// bytes that are no marked module.
function markedName(bytes) {
  const leb = (at) => {
    let value = 0;
    let shift = 0;
    for (;;) {
      const byte = bytes[at++];
      value += (byte & 0x7f) * 2 ** shift;
      shift += 7;
      if (!(byte & 0x80)) return [value, at];
    }
  };
  const magic = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0];
  if (bytes.length < 8 || magic.some((b, i) => bytes[i] !== b)) return null;
  const decoder = new TextDecoder();
  for (let at = 8; at < bytes.length;) {
    const id = bytes[at];
    const [size, body] = leb(at + 1);
    if (id === 0) {
      const [length, text] = leb(body);
      if (decoder.decode(bytes.subarray(text, text + length)) === 'moxlar.program') {
        return decoder.decode(bytes.subarray(text + length, body + size));
      }
    }
    at = body + size;
  }
  return null;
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
      const instance = new WebAssembly.Instance(modules[name], imports);
      received(instance);
      return instance.exports;
    },
  }, extra);
  loadGlue(name)(settings);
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

// Every file under the folder as path -> bytes, every folder as its path
// and "/" -> null.
function readFolder(fs, path = folder, into = new Map()) {
  for (const entry of fs.readdir(path)) {
    if (entry === '.' || entry === '..') continue;
    const full = path + '/' + entry;
    const mode = fs.stat(full).mode;
    if (fs.isDir(mode)) {
      into.set(full + '/', null);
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
    if (bytes) fs.writeFile(path, bytes);
  }
}

function emptyFolder(fs, path = folder) {
  for (const entry of fs.readdir(path)) {
    if (entry === '.' || entry === '..') continue;
    const full = path + '/' + entry;
    if (fs.isDir(fs.stat(full).mode)) {
      emptyFolder(fs, full);
      fs.rmdir(full);
    } else {
      fs.unlink(full);
    }
  }
}

// An installed program fetched while the converter waits for it (a worker
// may wait): only runs that ask for it pay for its download.
function fetchProgramNow(name) {
  if (modules[name]) return;
  const request = new XMLHttpRequest();
  request.open('GET', name + '.wasm', false);
  request.responseType = 'arraybuffer';
  request.send();
  if (request.status !== 200) throw new Error('cannot load ' + name + '.wasm');
  modules[name] = new WebAssembly.Module(request.response);
  loadGlue(name);
}

// The program the converter asks for: a carried one by the name marked in
// the file it wrote out, compiled once; an installed one by its name
// beside the converter. Null for any other.
function programFor(converter, path) {
  if (path.startsWith('/')) {
    let bytes;
    try { bytes = converter.FS.readFile(path); } catch (e) { return null; }
    const name = markedName(bytes);
    if (!name || !moxlarPrograms[name] || moxlarPrograms[name].role !== 'carried') return null;
    if (!modules[name]) modules[name] = new WebAssembly.Module(bytes);
    return name;
  }
  const base = path.split(/[\\/]/).pop().toLowerCase();
  const entry = moxlarPrograms[base];
  if (!entry || entry.role !== 'installed') return null;
  fetchProgramNow(base);
  return base;
}

// The converter's request to run a program (its layer's execute): the
// program runs over a copy of the folder, which then holds what it left.
// The exit code, or -1 when the program is none the page has.
function executeFor(converter, console) {
  return (path, words) => {
    const name = programFor(converter, path);
    if (!name) return -1;
    const child = start(name, console);
    writeFiles(child.FS, readFolder(converter.FS));
    const code = runMain(child, words, console);
    emptyFolder(converter.FS);
    writeFiles(converter.FS, readFolder(child.FS));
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
    if (!written) continue;  // a folder
    if (path === input && written.length === bytes.length && written.every((b, i) => b === bytes[i])) continue;
    files[path.slice(folder.length + 1)] = written;
  }
  return { exitCode, console: text, files, screen };
}

// The converter's rules the page asks about before a run, from one module
// kept for them: the DOS name of a picture's file, alone in the working
// folder (dos/names83), and why an option word is refused, if it is
// (converter/command_line).
let rules = null;
function askRules(call, text) {
  if (!rules) rules = start('moxlar-web', () => {});
  return rules.ccall(call, 'string', ['string'], [text]);
}

const programOf = { convert: 'moxlar-web', unpack: 'moxlar-unpack' };

self.onmessage = async (event) => {
  const { id, kind, bytes, name, words } = event.data;
  try {
    if (kind === 'dosName' || kind === 'optionRefusal') {
      await fetchProgram('moxlar-web');
      const call = kind === 'dosName' ? 'moxlar_dos_name' : 'moxlar_option_refusal';
      self.postMessage({ id, kind: 'done', result: askRules(call, name) });
      return;
    }
    await Promise.all([fetchProgram(programOf[kind]), fetchProgram('moxlar-web')]);
    const console = (text) => self.postMessage({ id, kind: 'console', text });
    const fileName = askRules('moxlar_dos_name', name);
    const result = run(programOf[kind], bytes, fileName, [...words, fileName], console);
    const transfers = Object.values(result.files).map((f) => f.buffer);
    if (result.screen) transfers.push(result.screen.rgba.buffer);
    self.postMessage({ id, kind: 'done', result }, transfers);
  } catch (e) {
    self.postMessage({ id, kind: 'failed', message: String(e && e.message ? e.message : e) });
  }
};
