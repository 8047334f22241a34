// The web page in headless Chromium: conversions through the page's
// controls and through moxlar.convert give the same files, byte for byte, as
// the native converter for the same picture and options; the picture
// program shows its picture in the page's DOS; bad pictures give the
// converter's message and exit code and the page goes on working; the
// back-converter panel gives the native back-converter's picture.
//   MOXLAR_WEB_SITE   the built site (scripts/web build)
//   MOXLAR_NATIVE_BIN the native build's bin folder (moxlar, moxlar-unpack)
//   MOXLAR_WEB_SCREENSHOT (optional) a PNG of the page with the picture
//                     program running, as the README shows it
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const puppeteer = createRequire(path.join(root, 'web/package.json'))('puppeteer-core');
const site = process.env.MOXLAR_WEB_SITE;
const nativeBin = process.env.MOXLAR_NATIVE_BIN;
assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'MOXLAR_WEB_SITE must name a built site');
assert.ok(nativeBin && fs.existsSync(path.join(nativeBin, 'moxlar')), 'MOXLAR_NATIVE_BIN must name the native bin folder');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'moxlar-web-test-'));
const fixtures = path.join(work, 'fixtures');
fs.mkdirSync(fixtures);

// --- fixtures, made here with ImageMagick -----------------------------------------

function magick(name, ...args) {
  const file = path.join(fixtures, name);
  execFileSync('convert', [...args, file]);
  return file;
}

// A PNG that claims 30000 x 30000 RGB pixels (2.7 GB once inflated) in a
// few hundred bytes: rows of zeros that deflate to almost nothing.
function pngBomb(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = zlib.deflateSync(Buffer.alloc((width * 3 + 1) * 64), { level: 9 });
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', rows),
                        chunk('IEND', Buffer.alloc(0))]);
}

function makeFixtures() {
  const f = {};
  f.gif = magick('SUNSET.GIF', '-size', '320x200', 'gradient:navy-orange', '-fill', 'white',
                 '-draw', 'circle 160,100 160,50', '-fill', 'green', '-draw', 'rectangle 0,170 319,199',
                 '-colors', '64');
  f.jpeg = magick('PHOTO.JPG', '-size', '640x480', 'gradient:darkgreen-yellow', '-fill', 'red',
                  '-draw', 'rectangle 100,100 300,300', '-fill', 'blue', '-draw', 'circle 450,240 450,140',
                  '-quality', '85');
  f.png = magick('CHART.PNG', '-size', '400x300', 'radial-gradient:white-purple', '-fill', 'black',
                 '-draw', 'line 0,0 399,299', '-draw', 'line 0,299 399,0');
  // Large enough that the quantizer remaps it in bands (threads natively, in
  // turn in the page): both must give the same bytes.
  f.mosaic = magick('MOSAIC.PNG', '-seed', '3', '-size', '800x600', 'plasma:fractal');
  // A fractal plasma at 256 colours compresses a little too badly: its
  // program misses the MLT limit by under 2,000 bytes, which --fit mends.
  f.plasma = magick('PLASMA.GIF', '-seed', '3', '-size', '320x200', 'plasma:fractal', '-colors', '256');
  // Random noise does not compress: too big for a picture program.
  f.noise = magick('NOISE.GIF', '-seed', '7', '-size', '640x480', 'xc:gray', '+noise', 'Random', '-colors', '256');
  // The photo as a camera or a web download names it, picked in the page.
  f.jpegLong = path.join(fixtures, 'holiday.jpeg');
  fs.copyFileSync(f.jpeg, f.jpegLong);
  f.text = path.join(fixtures, 'NOTES.GIF');
  fs.writeFileSync(f.text, 'These are notes, not a picture.\n'.repeat(20));
  f.bomb = path.join(fixtures, 'BOMB.PNG');
  fs.writeFileSync(f.bomb, pngBomb(30000, 30000));
  const jpeg = fs.readFileSync(f.jpeg);
  f.truncated = path.join(fixtures, 'CUT.JPG');
  fs.writeFileSync(f.truncated, jpeg.subarray(0, Math.floor(jpeg.length / 3)));
  return f;
}

// --- the native programs ------------------------------------------------------------

// Runs a native program in a folder of its own holding the input: exit code,
// console text, and every file it wrote.
function runNative(program, inputFile, name, words) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  const input = fs.readFileSync(inputFile);
  fs.writeFileSync(path.join(dir, name), input);
  const env = { ...process.env };
  delete env.MOXLAR;
  const run = spawnSync(path.join(nativeBin, program), [...words, name], { cwd: dir, env, input: '', timeout: 120000 });
  const files = {};
  for (const entry of fs.readdirSync(dir)) {
    const bytes = fs.readFileSync(path.join(dir, entry));
    if (entry === name && bytes.equals(input)) continue;
    files[entry] = bytes;
  }
  // Child programs name files by their full paths: the folder is left out.
  const text = (run.stdout.toString() + run.stderr.toString()).split(dir + '/').join('');
  return { exitCode: run.status, console: text, files };
}

function assertSameFiles(web, native, what) {
  assert.deepEqual(Object.keys(web.files).sort(), Object.keys(native.files).sort(), `${what}: the files written`);
  for (const [name, bytes] of Object.entries(native.files))
    assert.ok(Buffer.from(web.files[name]).equals(bytes), `${what}: ${name} differs from the native converter's`);
}

// Every line the native program printed appears in the page's console.
function assertSameMessages(web, native, what) {
  const lines = native.console.split(/\r?\n|\r/).map((l) => l.trim()).filter((l) => l.length > 0);
  const shown = web.console.replace(/\r/g, '\n').split('/work/').join('');
  for (const line of lines) assert.ok(shown.includes(line), `${what}: the page does not show "${line}"`);
}

// --- the page -------------------------------------------------------------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
                '.txt': 'text/plain', '.json': 'application/json' };

function serve(folder) {
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(folder, wanted.endsWith('/') ? wanted + 'index.html' : wanted);
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let server;
let browser;
let page;
let f;
const pageErrors = [];
const foreignRequests = [];

before(async () => {
  f = makeFixtures();
  server = await serve(path.resolve(site));
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                     args: ['--no-sandbox', '--disable-gpu'] });
  page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.on('pageerror', (e) => pageErrors.push(e.message));
  // Nothing but the loopback server: the site must be complete by itself.
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.hostname === '127.0.0.1' || url.protocol === 'blob:' || url.protocol === 'data:') {
      request.continue();
    } else {
      foreignRequests.push(request.url());
      request.abort();
    }
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// moxlar.convert or moxlar.unpack in the page, files back as Buffers.
async function callApi(kind, file, name, words) {
  const result = await page.evaluate(async (kind, data, name, words) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const r = await moxlar[kind](bytes, name, words);
    const files = {};
    for (const [n, b] of Object.entries(r.files)) {
      let text = '';
      for (let i = 0; i < b.length; i += 0x8000) text += String.fromCharCode(...b.subarray(i, i + 0x8000));
      files[n] = btoa(text);
    }
    return { exitCode: r.exitCode, console: r.console, files };
  }, kind, fs.readFileSync(file).toString('base64'), name, words);
  for (const n of Object.keys(result.files)) result.files[n] = Buffer.from(result.files[n], 'base64');
  return result;
}

// The files behind the page's download links.
async function downloads(selector) {
  const files = await page.$$eval(selector, async (links) => {
    const out = {};
    for (const link of links) {
      const b = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
      let text = '';
      for (let i = 0; i < b.length; i += 0x8000) text += String.fromCharCode(...b.subarray(i, i + 0x8000));
      out[link.download] = btoa(text);
    }
    return out;
  });
  for (const n of Object.keys(files)) files[n] = Buffer.from(files[n], 'base64');
  return files;
}

async function setControls({ noMlt = false, mono = false, quantized = false, fit = false, password = '',
                             blendInterlaced = '', blend = '', cropTop = '', cropBottom = '', letters = '' }) {
  await page.evaluate((values) => {
    const set = (id, value) => {
      const element = document.getElementById(id);
      if (element.type === 'checkbox') element.checked = value;
      else element.value = value;
      element.dispatchEvent(new Event('input', { bubbles: true }));
    };
    for (const [id, value] of Object.entries(values)) set(id, value);
  }, { 'opt-no-mlt': noMlt, 'opt-mono': mono, 'opt-quantized': quantized, 'opt-fit': fit, 'opt-password': password,
       'opt-blend-interlaced': blendInterlaced, 'opt-blend': blend, 'opt-crop-top': cropTop,
       'opt-crop-bottom': cropBottom, 'opt-letters': letters });
}

// Picks the file and presses Convert as a person would; the page's results.
async function convertWithControls(file, controls, { drop = false } = {}) {
  await setControls(controls);
  if (drop) {
    // A file dragged onto the drop zone, as the browser hands it over.
    await page.evaluate((data, name) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                            cancelable: true }));
    }, fs.readFileSync(file).toString('base64'), path.basename(file));
  } else {
    await (await page.$('#picture')).uploadFile(file);
  }
  await page.waitForFunction((name) => document.getElementById('picked').textContent.startsWith(name), {},
                             path.basename(file));
  const done = await page.evaluate(() => Number(document.body.dataset.conversions || 0));
  await page.click('#convert');
  await page.waitForFunction((n) => Number(document.body.dataset.conversions || 0) > n, { timeout: 120000 }, done);
  return {
    exitCode: Number(await page.$eval('#exit-code', (e) => e.dataset.code)),
    console: await page.$eval('#console', (e) => e.textContent),
    files: await downloads('#downloads a'),
    words: (await page.$eval('#command-words', (e) => e.textContent)).split(' ').slice(0, -1),
    commandName: (await page.$eval('#command-words', (e) => e.textContent)).split(' ').pop(),
    mlt: await page.$eval('#mlt-text', (e) => e.textContent),
  };
}

// --- the tests ------------------------------------------------------------------------

describe('conversions equal the native converter byte for byte', () => {
  const cases = [
    ['gif', 'SUNSET.GIF', []],
    ['gif', 'SUNSET.GIF', ['-m', '-n']],
    ['gif', 'SUNSET.GIF', ['-pSecret', '-x30', '-o']],
    ['gif', 'SUNSET.GIF', ['-t10', '-b20', '-z']],
    ['jpeg', 'PHOTO.JPG', []],
    ['jpeg', 'PHOTO.JPG', ['-y40', '-k']],
    ['jpeg', 'PHOTO.JPG', ['-q']],
    ['jpeg', 'PHOTO.JPG', ['-g']],
    // A name DOS cannot carry gets the short form the host side gives it.
    ['jpeg', 'my holiday photo.jpg', ['-n']],
    ['png', 'CHART.PNG', []],
    ['png', 'CHART.PNG', ['-m', '-u']],
    ['png', 'CHART.PNG', ['-q', '-n']],
    ['mosaic', 'MOSAIC.PNG', ['-n']],
    // The names phones, cameras and downloads give JPEGs; a PNG saved under a .gif name.
    ['jpeg', 'photo.jpeg', []],
    ['jpeg', 'IMG_1234.JPEG', ['-n']],
    ['jpeg', 'pic.jfif', ['-j']],
    ['png', 'drawing.gif', []],
  ];
  for (const [kind, name, words] of cases) {
    test(`moxlar.convert ${name} ${words.join(' ')}`, async () => {
      const web = await callApi('convert', f[kind], name, words);
      const native = runNative('moxlar', f[kind], name, words);
      assert.equal(web.exitCode, native.exitCode, `exit code; page console:\n${web.console}`);
      assertSameFiles(web, native, `${name} ${words.join(' ')}`);
    });
  }

  const controlCases = [
    ['gif', {}, [], { drop: true }],
    ['jpeg', { mono: true, blend: '25', cropTop: '8' }, ['-m', '-y25', '-t8']],
    ['png', { noMlt: true, password: 'Open', quantized: true, letters: '-o -z' }, ['-n', '-q', '-pOpen', '-o', '-z']],
    ['jpegLong', {}, [], { dosName: 'HOLIDAY.JPE' }],
  ];
  for (const [kind, controls, expected, how = {}] of controlCases) {
    test(`the page's controls: ${kind} ${expected.join(' ')}${how.drop ? ' (dropped)' : ''}`, async () => {
      const web = await convertWithControls(f[kind], controls, how);
      assert.deepEqual(web.words, expected, 'the option words the controls make');
      if (how.dosName) assert.equal(web.commandName, how.dosName, 'the picture\'s DOS name in the command shown');
      const native = runNative('moxlar', f[kind], path.basename(f[kind]), expected);
      assert.equal(web.exitCode, native.exitCode, `exit code; page console:\n${web.console}`);
      assertSameFiles(web, native, `controls ${expected.join(' ')}`);
      const mltName = Object.keys(native.files).find((n) => n.endsWith('.MLT'));
      if (mltName) assert.equal(web.mlt, native.files[mltName].toString('latin1'), 'the MLT text shown');
    });
  }
});

describe('every JPEG name, and a picture under the wrong extension', () => {
  test('a JPEG under .jpeg, .JFIF and .jpe makes what it makes under .jpg', async () => {
    const jpg = await callApi('convert', f.jpeg, 'photo.jpg', []);
    assert.deepEqual(Object.keys(jpg.files).sort(), ['PHOTO.COM', 'PHOTO.GIF', 'PHOTO.MLT'], jpg.console);
    for (const name of ['photo.jpeg', 'PHOTO.JFIF', 'photo.jpe']) {
      const web = await callApi('convert', f.jpeg, name, []);
      assert.equal(web.exitCode, 0, web.console);
      assertSameFiles(web, jpg, name);
    }
  });

  test('a PNG under a .gif name makes what it makes as .png, its made GIF named apart', async () => {
    const png = await callApi('convert', f.png, 'drawing.png', []);
    const web = await callApi('convert', f.png, 'drawing.gif', []);
    assert.equal(web.exitCode, 0, web.console);
    assert.deepEqual(Object.keys(web.files).sort(), ['DRAWING.COM', 'DRAWING.MLT', 'DRAWIN~1.GIF'], web.console);
    assert.ok(web.console.includes('DRAWING.GIF holds a PNG picture, so the made GIF is DRAWIN~1.GIF'), web.console);
    for (const [name, asPng] of [['DRAWIN~1.GIF', 'DRAWING.GIF'], ['DRAWING.COM', 'DRAWING.COM'],
                                 ['DRAWING.MLT', 'DRAWING.MLT']])
      assert.ok(Buffer.from(web.files[name]).equals(Buffer.from(png.files[asPng])), `${name} differs from ${asPng}`);
  });

  test('a file of no kind the converter reads is said so in one line', async () => {
    const web = await callApi('convert', f.text, 'notes.txt', []);
    const native = runNative('moxlar', f.text, 'notes.txt', []);
    assert.equal(web.exitCode, 1);
    assert.equal(native.exitCode, 1);
    assert.ok(web.console.includes('Sorry, NOTES.TXT is not a GIF, JPEG or PNG picture'), web.console);
    assertSameMessages(web, native, 'notes.txt');
  });

  test('moxlar.dosName gives the converter\'s own DOS names', async () => {
    const names = await page.evaluate(async () => Promise.all(
      ['photo.jpeg', 'IMG_1234.JPEG', 'pic.gif', 'my pic.gif', 'holiday photo.jpeg', 'C:\\fakepath\\x.jfif']
        .map((n) => moxlar.dosName(n))));
    assert.deepEqual(names, ['PHOTO.JPE', 'IMG_1234.JPE', 'pic.gif', 'MY65E4~1.GIF', 'HO6ED5~1.JPE', 'X.JFI']);
  });
});

describe('--fit: a picture that misses the MLT limit fits as natively', () => {
  const mltLimit = 50700;
  // The native converter without --fit refuses the same picture and
  // options, a little over the limit: the fixture still misses it.
  function assertMissesTheLimit(words) {
    const refused = runNative('moxlar', f.plasma, 'PLASMA.GIF', words.filter((w) => w !== '--fit'));
    assert.notEqual(refused.exitCode, 0, `without --fit the picture fits:\n${refused.console}`);
    const over = /PLASMA\.COM is ([\d,]+) bytes too big/.exec(refused.console);
    assert.ok(over, `no "too big" message:\n${refused.console}`);
    assert.ok(Number(over[1].replace(/,/g, '')) < 2000, `over by ${over[1]} bytes, not a little`);
  }
  // The native run with --fit: under the limit, and the one report line
  // that names the choice.
  function nativeFit(words) {
    const native = runNative('moxlar', f.plasma, 'PLASMA.GIF', words);
    assert.equal(native.exitCode, 0, native.console);
    assert.ok(native.files['PLASMA.COM'].length <= mltLimit, `PLASMA.COM is ${native.files['PLASMA.COM'].length} bytes`);
    assert.ok(native.files['PLASMA.MLT'], 'the MLT is written');
    const report = native.console.split(/\r?\n|\r/).filter((l) => /^Moxlar: .* to fit the MLT$/.test(l.trim()));
    assert.equal(report.length, 1, `the native report line about the fit:\n${native.console}`);
    return { native, report: report[0].trim() };
  }

  test('moxlar.convert PLASMA.GIF --fit', async () => {
    const words = ['--fit'];
    assertMissesTheLimit(words);
    const { native, report } = nativeFit(words);
    const web = await callApi('convert', f.plasma, 'PLASMA.GIF', words);
    assert.equal(web.exitCode, 0, `exit code; page console:\n${web.console}`);
    assertSameFiles(web, native, 'PLASMA.GIF --fit');
    assert.ok(web.console.includes(report), `the page's console lacks "${report}":\n${web.console}`);
  });

  test('the page\'s controls: --fit with mono and a top crop', async () => {
    const expected = ['-m', '-t4', '--fit'];
    assertMissesTheLimit(expected);
    const { native, report } = nativeFit(expected);
    const web = await convertWithControls(f.plasma, { mono: true, cropTop: '4', fit: true });
    assert.deepEqual(web.words, expected, 'the option words the controls make');
    assert.equal(web.exitCode, 0, `exit code; page console:\n${web.console}`);
    assertSameFiles(web, native, `controls ${expected.join(' ')}`);
    assert.ok(web.console.split('\n').some((line) => line.trim() === report),
              `the page's console lacks the line "${report}":\n${web.console}`);
    assert.equal(web.mlt, native.files['PLASMA.MLT'].toString('latin1'), 'the MLT text shown');
  });
});

describe('bad pictures: the message and exit code, then the page goes on', () => {
  // [fixture, name, refused by the converter]: a JPEG cut short still
  // converts, with the JPEG library's warning.
  const bad = [
    ['text', 'NOTES.GIF', true],
    ['noise', 'NOISE.GIF', true],
    ['bomb', 'BOMB.PNG', true],
    ['truncated', 'CUT.JPG', false],
  ];
  for (const [kind, name, refused] of bad) {
    test(name, async () => {
      const web = await callApi('convert', f[kind], name, []);
      const native = runNative('moxlar', f[kind], name, []);
      assert.equal(native.exitCode !== 0, refused, `the native converter's exit code ${native.exitCode}`);
      assert.equal(web.exitCode, native.exitCode, `exit code; page console:\n${web.console}`);
      assertSameMessages(web, native, name);
      assertSameFiles(web, native, name);
      // The same worker converts the next picture as before.
      const next = await callApi('convert', f.gif, 'SUNSET.GIF', ['-n']);
      assertSameFiles(next, runNative('moxlar', f.gif, 'SUNSET.GIF', ['-n']), 'the next conversion');
    });
  }

  test('a bad picture through the controls shows its message and exit code', async () => {
    const web = await convertWithControls(f.text, {});
    const native = runNative('moxlar', f.text, 'NOTES.GIF', []);
    assert.equal(web.exitCode, native.exitCode);
    assertSameMessages(web, native, 'NOTES.GIF');
    assert.equal(await page.$eval('#results', (e) => e.hidden), true, 'no results shown for a refused picture');
  });
});

// Decoded RGB of a GIF, 320 x 200, by ImageMagick.
function rgbOf(gifFile) {
  return execFileSync('convert', [gifFile, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 24 });
}

describe('the picture program in the page', () => {
  test('runs in the in-page DOS and shows the framed picture', async () => {
    const web = await convertWithControls(f.gif, { letters: '-z' });
    assert.equal(web.exitCode, 0, web.console);
    const comFile = path.join(work, 'SUNSET.COM');
    fs.writeFileSync(comFile, web.files['SUNSET.COM']);
    const screen = runNative('moxlar-unpack', comFile, 'SUNSET.COM', []);
    assert.equal(screen.exitCode, 0, screen.console);
    const gifName = Object.keys(screen.files).find((n) => /\.gif$/i.test(n));
    const gifFile = path.join(work, 'screen.gif');
    fs.writeFileSync(gifFile, screen.files[gifName]);
    const expected = rgbOf(gifFile);
    assert.equal(expected.length, 320 * 200 * 3);

    await page.click('#run-dos');
    // The canvas as DOSBox draws it, sampled at the centres of the 320 x 200
    // pixels whatever its size; compared until the picture is up.
    let matching = 0;
    const deadline = Date.now() + 60000;
    while (Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      const shot = await page.$eval('#dos-screen', (canvas) => {
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const out = new Uint8Array(320 * 200 * 3);
        for (let y = 0; y < 200; ++y)
          for (let x = 0; x < 320; ++x) {
            const sx = Math.floor((x + 0.5) * canvas.width / 320);
            const sy = Math.floor((y + 0.5) * canvas.height / 200);
            const i = (sy * canvas.width + sx) * 4;
            out.set([data[i], data[i + 1], data[i + 2]], (y * 320 + x) * 3);
          }
        let text = '';
        for (let i = 0; i < out.length; i += 0x8000) text += String.fromCharCode(...out.subarray(i, i + 0x8000));
        return btoa(text);
      });
      const got = Buffer.from(shot, 'base64');
      matching = 0;
      for (let p = 0; p < 320 * 200; ++p) {
        const close = [0, 1, 2].every((c) => Math.abs(got[p * 3 + c] - expected[p * 3 + c]) <= 4);
        if (close) ++matching;
      }
      if (matching >= 320 * 200 * 0.99) break;
    }
    if (process.env.MOXLAR_WEB_SCREENSHOT) {
      await page.$eval('#dos-box', (e) => e.scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: process.env.MOXLAR_WEB_SCREENSHOT });
    }
    assert.ok(matching >= 320 * 200 * 0.99, `only ${matching} of 64,000 pixels match the framed picture`);
    // A key typed on the page reaches the program: Escape ends it, and DOS
    // takes the screen back (text mode, a frame of another size).
    const pictureSize = await page.$eval('#dos-screen', (c) => `${c.width}x${c.height}`);
    await page.focus('#dos-screen');
    await page.keyboard.press('Escape');
    await page.waitForFunction((size) => {
      const c = document.getElementById('dos-screen');
      return `${c.width}x${c.height}` !== size;
    }, { timeout: 30000 }, pictureSize);
    await page.click('#stop-dos');
  });
});

describe('the preview (-d, -f) on the page', () => {
  test('the preview screen shows the picture framed as a monitor shows it', async () => {
    const result = await page.evaluate(async (data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const r = await moxlar.convert(bytes, 'SUNSET.GIF', ['-d']);
      const s = r.screen;
      let text = '';
      if (s) for (let i = 0; i < s.rgba.length; i += 0x8000) text += String.fromCharCode(...s.rgba.subarray(i, i + 0x8000));
      return { exitCode: r.exitCode, files: Object.keys(r.files), console: r.console,
               screen: s ? { width: s.width, height: s.height, rgba: btoa(text) } : null };
    }, fs.readFileSync(f.gif).toString('base64'));
    assert.equal(result.exitCode, 0, result.console);
    assert.deepEqual(result.files, [], 'a preview writes no files');
    assert.ok(result.screen, 'the run showed a screen');
    // 320 x 240 for the 4:3 picture, 8 pixels of border around it.
    assert.deepEqual([result.screen.width, result.screen.height], [336, 256]);
    const rgba = Buffer.from(result.screen.rgba, 'base64');
    const expected = rgbOf(f.gif);
    let matching = 0;
    for (let row = 0; row < 240; ++row) {
      const y = Math.floor(((2 * row + 1) * 200) / 480);
      for (let x = 0; x < 320; ++x) {
        const at = ((8 + row) * 336 + 8 + x) * 4;
        // The DAC keeps 6 bits a colour: up to 3 off.
        if ([0, 1, 2].every((c) => Math.abs(rgba[at + c] - expected[(y * 320 + x) * 3 + c]) <= 3)) ++matching;
      }
    }
    assert.ok(matching >= 320 * 240 * 0.99, `only ${matching} of 76,800 pixels show the picture`);
  });

  test('the page shows the preview of -f', async () => {
    const web = await convertWithControls(f.gif, { letters: '-f' });
    assert.equal(web.exitCode, 0, web.console);
    assert.equal(await page.$eval('#preview-box', (e) => e.hidden), false);
    const lit = await page.$eval('#preview', (c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let count = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) ++count;
      return count;
    });
    assert.ok(lit > 336 * 256 / 2, 'the preview canvas holds the picture');
  });
});

describe('the back-converter panel', () => {
  test('turns a picture program and an MLT text back into the picture', async () => {
    const made = runNative('moxlar', f.gif, 'SUNSET.GIF', ['-pOpen']);
    for (const name of ['SUNSET.COM', 'SUNSET.MLT']) {
      const file = path.join(work, name);
      fs.writeFileSync(file, made.files[name]);
      const native = runNative('moxlar-unpack', file, name, ['--password=Open']);
      assert.equal(native.exitCode, 0, native.console);
      await page.$eval('#unpack-password', (e) => { e.value = 'Open'; });
      await (await page.$('#program')).uploadFile(file);
      await page.waitForFunction((n) => document.getElementById('program-picked').textContent === n, {}, name);
      const done = await page.evaluate(() => Number(document.body.dataset.unpacks || 0));
      await page.click('#unpack');
      await page.waitForFunction((n) => Number(document.body.dataset.unpacks || 0) > n, { timeout: 60000 }, done);
      assert.equal(await page.$eval('#unpack-exit-code', (e) => e.dataset.code), '0');
      const files = await downloads('#unpack-download');
      assert.deepEqual(Object.keys(files), Object.keys(native.files));
      for (const [n, bytes] of Object.entries(native.files)) assert.ok(files[n].equals(bytes), `${name}: ${n}`);
    }
  });

  test('a wrong password is refused with the back-converter\'s message and code', async () => {
    const made = runNative('moxlar', f.gif, 'SUNSET.GIF', ['-pOpen', '-n']);
    const file = path.join(work, 'LOCKED.COM');
    fs.writeFileSync(file, made.files['SUNSET.COM']);
    const web = await callApi('unpack', file, 'LOCKED.COM', ['--password=Shut']);
    const native = runNative('moxlar-unpack', file, 'LOCKED.COM', ['--password=Shut']);
    assert.equal(web.exitCode, native.exitCode);
    assert.notEqual(native.exitCode, 0);
    assertSameMessages(web, native, 'LOCKED.COM');
  });
});

test('no script errors in the page, and nothing asked of any other server', () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(foreignRequests, []);
});
