// The web page in headless Chromium, served as its host serves it (its
// Content-Security-Policy header, compressed): conversions through the
// page's controls and through moxlar.convert give the same files, byte for
// byte, as the native converter for the same picture and options, one
// picture or several with one zip of them all; the picture program shows its
// picture in the page's DOS, which takes every key a US keyboard types; bad
// pictures and refused options give the converter's message and exit code
// and the page says what happened; a keyboard alone reaches and works every
// control; axe-core finds nothing serious; the converter works when the
// emulator does not load; the back-converter panel gives the native
// back-converter's picture.
//   MOXLAR_WEB_SITE   the built site (scripts/web build)
//   MOXLAR_NATIVE_BIN the native build's bin folder (moxlar, moxlar-unpack)
//   MOXLAR_WEB_SCREENSHOT (optional) a PNG of the page with the picture
//                     program running, as the README shows it
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { serveSite, siteHeaders } from '../../web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const webRequire = createRequire(path.join(root, 'web/package.json'));
const puppeteer = webRequire('puppeteer-core');
const fflate = webRequire('fflate');
const axeSource = fs.readFileSync(webRequire.resolve('axe-core/axe.min.js'), 'utf8');
const site = process.env.MOXLAR_WEB_SITE;
const nativeBin = process.env.MOXLAR_NATIVE_BIN;
assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'MOXLAR_WEB_SITE must name a built site');
assert.ok(nativeBin && fs.existsSync(path.join(nativeBin, 'moxlar')), 'MOXLAR_NATIVE_BIN must name the native bin folder');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'moxlar-web-test-'));
const fixtures = path.join(work, 'fixtures');
fs.mkdirSync(fixtures);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

let server;
let browser;
let page;
let f;
let address;
const pageErrors = [];
const foreignRequests = [];
const notServed = [];  // answers other than 200
const policyViolations = [];

// A page of the site as a person opens it: nothing but the loopback server
// answers (the site must be complete by itself), every script error and
// every breach of the site's policy noted. `block` names paths whose
// requests fail, as a blocker or a partial upload would fail them.
async function openPage({ block = [] } = {}) {
  const opened = await browser.newPage();
  await opened.setViewport({ width: 1280, height: 900 });
  opened.on('pageerror', (e) => pageErrors.push(e.message));
  await opened.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.policyViolations = [...(window.policyViolations || []), `${e.violatedDirective} ${e.blockedURI}`];
    });
  });
  opened.on('console', (message) => {
    if (/Content.Security.Policy/i.test(message.text())) policyViolations.push(message.text());
  });
  await opened.setRequestInterception(true);
  opened.on('request', (request) => {
    const url = new URL(request.url());
    if (block.some((blocked) => url.pathname.startsWith(blocked))) {
      request.abort();
    } else if (url.hostname === '127.0.0.1' || url.protocol === 'blob:' || url.protocol === 'data:') {
      request.continue();
    } else {
      foreignRequests.push(request.url());
      request.abort();
    }
  });
  await opened.goto(address, { waitUntil: 'load' });
  await opened.bringToFront();  // the page a person looks at has the keyboard
  return opened;
}

before(async () => {
  f = makeFixtures();
  server = await serveSite(path.resolve(site), {
    log: (entry) => { if (entry.status !== 200) notServed.push(`${entry.status} ${entry.path}`); },
  });
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                     args: ['--no-sandbox', '--disable-gpu'] });
  page = await openPage();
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
async function downloads(selector, on = page) {
  const files = await on.$$eval(selector, async (links) => {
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
                             blendInterlaced = '', blend = '', cropTop = '', cropBottom = '', letters = '' },
                           on = page) {
  await on.evaluate((values) => {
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

// Files dragged onto the drop zone, as the browser hands them over.
async function dropFiles(files, on = page) {
  await on.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const [name, data] of dropped) transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                          cancelable: true }));
  }, files.map((file) => [path.basename(file), fs.readFileSync(file).toString('base64')]));
}

// Presses Convert and waits for the page to finish.
async function pressConvert(on = page, button = '#convert') {
  const done = await on.evaluate(() => Number(document.body.dataset.conversions || 0));
  await on.click(button);
  await on.waitForFunction((n) => Number(document.body.dataset.conversions || 0) > n, { timeout: 180000 }, done);
}

// What the page shows after a conversion.
async function pageResults(on = page) {
  return {
    exitCode: Number(await on.$eval('#exit-code', (e) => e.dataset.code)),
    status: await on.$eval('#status', (e) => e.textContent),
    console: await on.$eval('#console', (e) => e.textContent),
    files: await downloads('#downloads a', on),
    words: (await on.$eval('#command-words', (e) => e.textContent)).split(' ').slice(0, -1),
    commandName: (await on.$eval('#command-words', (e) => e.textContent)).split(' ').pop(),
    mlt: await on.$eval('#mlt-text', (e) => e.textContent),
  };
}

// Picks the file and presses Convert as a person would; the page's results.
async function convertWithControls(file, controls, { drop = false, on = page } = {}) {
  await setControls(controls, on);
  if (drop) await dropFiles([file], on);
  else await (await on.$('#picture')).uploadFile(file);
  await on.waitForFunction((name) => document.getElementById('picked').textContent.startsWith(name), {},
                           path.basename(file));
  await pressConvert(on);
  return pageResults(on);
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
    assert.ok(web.console.includes('Sorry, NOTES.TXT is not a GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP picture'), web.console);
    assertSameMessages(web, native, 'notes.txt');
  });

  test('a WebP is refused by name: the page carries no converter program for it', async () => {
    const webp = path.join(fixtures, 'PIC.WEBP');
    fs.writeFileSync(webp, Buffer.concat([Buffer.from('RIFF'), Buffer.from([30, 0, 0, 0]), Buffer.from('WEBPVP8 '),
                                          Buffer.alloc(18)]));
    const web = await callApi('convert', webp, 'pic.webp', []);
    assert.equal(web.exitCode, 1, web.console);
    assert.ok(web.console.includes('Sorry, PIC.WEB is a WebP picture, which this build cannot convert'), web.console);
    assert.deepEqual(Object.keys(web.files), [], web.console);
  });

  test('moxlar.dosName gives the converter\'s own DOS names', async () => {
    const names = await page.evaluate(async () => Promise.all(
      ['photo.jpeg', 'IMG_1234.JPEG', 'pic.gif', 'my pic.gif', 'holiday photo.jpeg', 'C:\\fakepath\\x.jfif']
        .map((n) => moxlar.dosName(n))));
    assert.deepEqual(names, ['PHOTO.JPE', 'IMG_1234.JPE', 'pic.gif', '86E8ZB~1.GIF', '3DK0X7~1.JPE', 'X.JFI']);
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

// --- the in-page DOS ----------------------------------------------------------------------

// The screen a picture program shows, as the native back-converter draws
// it: 320 x 200 RGB.
function expectedScreen(comBytes, password = null) {
  const comFile = path.join(work, 'EXPECTED.COM');
  fs.writeFileSync(comFile, comBytes);
  const screen = runNative('moxlar-unpack', comFile, 'EXPECTED.COM', password ? [`--password=${password}`] : []);
  assert.equal(screen.exitCode, 0, screen.console);
  const gifFile = path.join(work, 'expected.gif');
  fs.writeFileSync(gifFile, screen.files[Object.keys(screen.files).find((n) => /\.gif$/i.test(n))]);
  const expected = rgbOf(gifFile);
  assert.equal(expected.length, 320 * 200 * 3);
  return expected;
}

// The DOS canvas as DOSBox draws it, sampled at the centres of the 320 x 200
// pixels whatever its size: how many match `expected`.
async function pixelsShowing(expected, on = page) {
  const shot = await on.$eval('#dos-screen', (canvas) => {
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
  let matching = 0;
  for (let p = 0; p < 320 * 200; ++p)
    if ([0, 1, 2].every((c) => Math.abs(got[p * 3 + c] - expected[p * 3 + c]) <= 4)) ++matching;
  return matching;
}

// Waits until the DOS screen shows the picture (99% of its pixels); the
// count of matching pixels when it gave up.
async function untilShowing(expected, { on = page, seconds = 60 } = {}) {
  let matching = 0;
  for (const deadline = Date.now() + seconds * 1000; Date.now() < deadline;) {
    await sleep(300);
    matching = await pixelsShowing(expected, on);
    if (matching >= 320 * 200 * 0.99) break;
  }
  return matching;
}

const screenSize = (on = page) => on.$eval('#dos-screen', (c) => `${c.width}x${c.height}`);

// Waits until the canvas has this size and has drawn frames at it.
async function untilSize(size, { on = page, seconds = 30 } = {}) {
  await on.waitForFunction((wanted) => {
    const c = document.getElementById('dos-screen');
    return `${c.width}x${c.height}` === wanted && Number(c.dataset.frames || 0) > 0;
  }, { timeout: seconds * 1000 }, size);
}

async function runInDos(on = page) {
  await on.waitForSelector('#run-dos:not([disabled])', { timeout: 30000 });
  await on.click('#run-dos');
  await on.waitForFunction(() => Number(document.getElementById('dos-screen').dataset.frames || 0) > 0,
                           { timeout: 60000 });
}

// A program handed to the in-page DOS directly (one that is no picture
// program), as the page hands it a converted one.
async function loadIntoDos(name, bytes, on = page) {
  await on.evaluate(async (data, fileName) => {
    document.getElementById('results').hidden = false;
    document.getElementById('dos-box').hidden = false;
    await dosScreen.load(fileName, Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
  }, Buffer.from(bytes).toString('base64'), name);
}

// A file DOS wrote in the program's folder, once it is there (the
// emulator is asked for a file only when its folder lists it).
async function dosFile(name, { on = page, seconds = 20 } = {}) {
  for (const deadline = Date.now() + seconds * 1000; Date.now() < deadline; await sleep(300)) {
    const bytes = await on.evaluate(async (fileName) => {
      const running = dosScreen.running();
      const tree = running && await running.fsTree();
      if (!tree || !(tree.nodes || []).some((node) => node.name === fileName)) return null;
      return Array.from(await running.fsReadFile(fileName));
    }, name);
    if (bytes) return Buffer.from(bytes);
  }
  return null;
}

// The key logger started in the in-page DOS and waiting for keys.
async function runKeyLogger() {
  await loadIntoDos('KEYLOG.COM', keyLogger());
  await runInDos();
  assert.ok(await dosFile('READY.TXT'), 'the key logger waits for keys');
}

// KEYLOG.COM: writes the keys DOS hands it, up to Enter, to KEYS.TXT.
function keyLogger() {
  const com = path.join(work, 'KEYLOG.COM');
  if (!fs.existsSync(com)) execFileSync('nasm', ['-f', 'bin', '-o', com, path.join(here, 'keylog.asm')]);
  return fs.readFileSync(com);
}

describe('the picture program in the page', () => {
  test('runs in the in-page DOS and shows the framed picture', async () => {
    const web = await convertWithControls(f.gif, { letters: '-z' });
    assert.equal(web.exitCode, 0, web.console);
    const expected = expectedScreen(web.files['SUNSET.COM']);
    await runInDos();
    const matching = await untilShowing(expected);
    if (process.env.MOXLAR_WEB_SCREENSHOT) {
      await page.$eval('#dos-box', (e) => e.scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: process.env.MOXLAR_WEB_SCREENSHOT });
    }
    assert.ok(matching >= 320 * 200 * 0.99, `only ${matching} of 64,000 pixels match the framed picture`);
    // A key typed on the page reaches the program: Escape ends it, and DOS
    // takes the screen back (text mode, a frame of another size).
    const pictureSize = await screenSize();
    await page.focus('#dos-screen');
    await page.keyboard.press('Escape');
    await page.waitForFunction((size) => {
      const c = document.getElementById('dos-screen');
      return `${c.width}x${c.height}` !== size;
    }, { timeout: 30000 }, pictureSize);
    await page.click('#stop-dos');
  });

  // Every character a US keyboard types, with Shift where it needs it, and
  // capitals with Caps Lock on (the browser then reports capitals without
  // Shift): what DOS hands a program is what was typed.
  const typed = [
    ['letters, digits and the space bar', 'The quick brown fox jumps over 13 lazy dogs'],
    ['every mark of the digit row, shifted and not', '`1234567890-= ~!@#$%^&*()_+'],
    ['every other mark', '[]\\;\',./ {}|:"<>?'],
    ['a password and an option', 'Secret1! /HELP -m'],
  ];
  for (const [what, text] of typed) {
    test(`typed into DOS: ${what}`, async () => {
      await runKeyLogger();
      await page.keyboard.type(text);
      await page.keyboard.press('Enter');
      const keys = await dosFile('KEYS.TXT');
      assert.equal(keys && keys.toString('latin1'), text + '\r');
      await page.click('#stop-dos');
    });
  }

  test('typed into DOS: capitals with Caps Lock, Ctrl with a letter', async () => {
    await runKeyLogger();
    const session = await page.target().createCDPSession();
    const key = async (text, code, modifiers = 0) => {
      const virtual = text.toUpperCase().charCodeAt(0);
      await session.send('Input.dispatchKeyEvent', { type: 'keyDown', key: text, code, text: modifiers ? '' : text,
                                                     windowsVirtualKeyCode: virtual, modifiers });
      await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: text, code, windowsVirtualKeyCode: virtual,
                                                     modifiers });
    };
    for (const letter of 'CAPS') await key(letter, `Key${letter}`);  // Caps Lock on: capitals, no Shift
    await key('c', 'KeyC', 2);  // Ctrl+C: character 3
    await page.keyboard.press('Enter');
    const keys = await dosFile('KEYS.TXT');
    assert.equal(keys && keys.toString('latin1'), 'CAPS\x03\r');
    await page.click('#stop-dos');
  });

  test('typed into DOS by the on-screen keys, as on a phone', async () => {
    await runKeyLogger();
    await page.type('#dos-text', 'Phone: 1+1=2?');
    await page.click('#dos-type');
    assert.equal(await page.$eval('#dos-text', (e) => e.value), '', 'the field empties once typed');
    await page.click('[data-dos-key="Space"]');
    await page.click('[data-dos-key="Enter"]');
    const keys = await dosFile('KEYS.TXT');
    assert.equal(keys && keys.toString('latin1'), 'Phone: 1+1=2? \r');
    await page.click('#stop-dos');
  });

  // The password prompt is a text screen: on every run the canvas takes the
  // emulator's size for it, and then the picture's.
  test('a password typed with capitals and marks opens the program, on every run', async () => {
    const web = await convertWithControls(f.gif, { password: 'Secret1!', noMlt: true });
    assert.equal(web.exitCode, 0, web.console);
    const expected = expectedScreen(web.files['SUNSET.COM'], 'Secret1!');
    for (const run of [1, 2, 3]) {
      await runInDos();
      await untilSize('640x400');
      await page.keyboard.type('Secret1!');
      await page.keyboard.press('Enter');
      const matching = await untilShowing(expected, { seconds: 30 });
      assert.ok(matching >= 320 * 200 * 0.99, `run ${run}: ${matching} of 64,000 pixels show the picture`);
    }
    // The same in the wrong case: the program ends at the first wrong key.
    await runInDos();
    await untilSize('640x400');
    await page.keyboard.type('secret1!');
    await page.keyboard.press('Enter');
    await sleep(3000);
    assert.equal(await screenSize(), '640x400', 'a wrong password showed a picture');
    await page.click('#stop-dos');
  });

  test('/HELP reaches the viewer, which shows its usage screen', async () => {
    const web = await convertWithControls(f.gif, { noMlt: true });
    await runInDos();
    await untilSize('320x200');
    await page.keyboard.press('Escape');
    await untilSize('640x400');
    await page.keyboard.type('SUNSET /HELP >USAGE.TXT');
    await page.keyboard.press('Enter');
    const usage = await dosFile('USAGE.TXT');
    assert.ok(usage && usage.toString('latin1').includes('Usage: FILENAME [-options]'),
              `the usage screen: ${usage && usage.toString('latin1')}`);
    assert.ok(web.files['SUNSET.COM']);
    await page.click('#stop-dos');
  });

  // Names as the converter wrote them reach DOS: a "%" is no variable in
  // AUTOEXEC, a "#" no comment, marks DOS takes stay. The emulator cannot
  // show DOS a letter above 127 (é is 82h): that one runs as CAF_.COM.
  const names = [['100%.gif', '100%.COM', '100%.COM'], ['#1.gif', '#1.COM', '#1.COM'],
                 ["a&b(1)~'.gif", "A&B(1)~'.COM", "A&B(1)~'.COM"], ['café.gif', 'CAFé.COM', 'CAF_.COM']];
  for (const [picture, made, run] of names) {
    test(`a picture named ${picture} runs in DOS as ${run}`, async () => {
      const gifFile = path.join(fixtures, picture);
      fs.copyFileSync(f.gif, gifFile);
      const web = await convertWithControls(gifFile, { noMlt: true });
      assert.deepEqual(Object.keys(web.files), [made], web.console);
      assert.equal(await page.$eval('#run-name', (e) => e.textContent), made);
      await runInDos();
      const matching = await untilShowing(expectedScreen(web.files[made]), { seconds: 30 });
      assert.ok(matching >= 320 * 200 * 0.99, `${matching} of 64,000 pixels show the picture`);
      assert.ok((await page.$eval('#dos-status', (e) => e.textContent)).includes(run));
      await page.click('#stop-dos');
    });
  }

  test('a new conversion clears the DOS screen of the last program', async () => {
    await convertWithControls(f.gif, { noMlt: true });
    await runInDos();
    await untilSize('320x200');
    await convertWithControls(f.png, { noMlt: true });
    const state = await page.$eval('#dos-screen', (c) => ({
      frames: Number(c.dataset.frames), size: `${c.width}x${c.height}`,
      lit: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).some((v, i) => i % 4 !== 3 && v),
    }));
    assert.deepEqual(state, { frames: 0, size: '320x200', lit: false });
    assert.equal(await page.$eval('#run-name', (e) => e.textContent), 'CHART.COM');
    assert.equal(await page.evaluate(() => dosScreen.running()), null, 'the last program no longer runs');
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

describe('what the page says of a conversion', () => {
  // [fixture, name, exit code, what the status says]: the status says what
  // happened in words, a failure with the line of the console that says why.
  const said = [
    ['gif', 'SUNSET.GIF', 0, /^SUNSET\.GIF: made SUNSET\.COM, SUNSET\.MLT\.$/],
    ['plasma', 'PLASMA.GIF', 2, /^PLASMA\.GIF: made PLASMA\.COM, without an MLT: the picture program is too big/],
    ['text', 'NOTES.GIF', 1, /^NOTES\.GIF: failed: Sorry, /],
    ['noise', 'NOISE.GIF', 1, /^NOISE\.GIF: failed: Sorry, /],
  ];
  for (const [kind, name, exitCode, words] of said) {
    test(`${name}: exit code ${exitCode}`, async () => {
      // Each change of the status, which a screen reader announces.
      await page.evaluate(() => {
        if (window.statusObserver) window.statusObserver.disconnect();
        window.statusSaid = [];
        window.statusObserver = new MutationObserver(() => {
          window.statusSaid.push(document.getElementById('status').textContent);
        });
        window.statusObserver.observe(document.getElementById('status'),
                                      { childList: true, characterData: true, subtree: true });
      });
      const web = await convertWithControls(f[kind], {});
      const native = runNative('moxlar', f[kind], name, []);
      assert.equal(web.exitCode, exitCode);
      assert.equal(native.exitCode, exitCode);
      assert.match(web.status, words);
      if (exitCode === 1) {
        const why = native.console.split(/\r?\n|\r/).map((l) => l.trim()).find((l) => l.startsWith('Sorry'));
        assert.equal(web.status, `${name}: failed: ${why}`.replace(/([^.])$/, '$1.'));
      }
      assert.deepEqual(await page.evaluate(() => window.statusSaid),
                       [`Converting ${name}…`, web.status], 'announced once at the start and once at the end');
      assert.ok(!web.console.includes('\x07') && !web.console.includes('\uFFFD'), 'no bell, no box');
      assert.equal(await page.$eval('#console', (e) => e.getAttribute('aria-live')), null, 'the console is no live region');
      assert.equal(await page.$eval('#fit-again', (e) => e.hidden), exitCode !== 2, 'the --fit button');
    });
  }

  test('a program too big for an MLT: the --fit button converts again and fits as natively', async () => {
    const web = await convertWithControls(f.plasma, { mono: true });
    assert.equal(web.exitCode, 2, web.console);
    await page.focus('#convert-fit');
    const done = await page.evaluate(() => Number(document.body.dataset.conversions || 0));
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => Number(document.body.dataset.conversions || 0) > n, { timeout: 120000 }, done);
    const fitted = await pageResults();
    const native = runNative('moxlar', f.plasma, 'PLASMA.GIF', ['-m', '--fit']);
    assert.equal(native.exitCode, 0, native.console);
    assert.equal(fitted.exitCode, 0, fitted.console);
    assertSameFiles(fitted, native, 'PLASMA.GIF -m --fit');
    assert.equal(await page.$eval('#fit-again', (e) => e.hidden), true);
    assert.equal(await page.$eval('#opt-fit', (e) => e.checked), false, 'the option itself is left as it was');
  });
});

describe('option words the converter refuses', () => {
  // Refused as the native converter refuses them, before any run, in its
  // words and with its exit code.
  const refused = [['-pab c'], ['-p\tab'], ['-p€uro'], ['-o', '-z\x1b']];
  for (const words of refused) {
    test(`${JSON.stringify(words)} as natively`, async () => {
      const web = await callApi('convert', f.gif, 'SUNSET.GIF', words);
      const native = runNative('moxlar', f.gif, 'SUNSET.GIF', words);
      assert.equal(native.exitCode, 1, native.console);
      assert.equal(web.exitCode, 1, web.console);
      assert.deepEqual(web.files, {});
      assertSameMessages(web, native, JSON.stringify(words));
    });
  }

  test('the words typed in the options field are refused as they are typed', async () => {
    await page.$eval('#opt-letters', (e) => { e.value = ''; });
    await page.type('#opt-letters', '-o -p€uro');
    await page.waitForFunction(() => document.getElementById('opt-refusal').textContent !== '');
    const native = runNative('moxlar', f.gif, 'SUNSET.GIF', ['-o', '-p€uro']);
    assert.ok(native.console.includes(await page.$eval('#opt-refusal', (e) => e.textContent)));
    await page.$eval('#opt-letters', (e) => { e.value = ''; e.dispatchEvent(new Event('input', { bubbles: true })); });
    await page.waitForFunction(() => document.getElementById('opt-refusal').textContent === '');
  });

  test('the game is not offered: no one could play it in the page', async () => {
    const web = await callApi('convert', f.gif, 'SUNSET.GIF', ['-#']);
    assert.equal(web.exitCode, 1);
    assert.ok(web.console.includes('Sorry, the game needs a keyboard: play it with moxlar -# in a terminal'),
              web.console);
    assert.ok(!web.console.includes('You scored'), web.console);
  });
});

describe('several pictures', () => {
  test('three dropped pictures: three conversions with the same options, and one zip of every file', async () => {
    const words = ['-m'];
    await setControls({ mono: true });
    await dropFiles([f.gif, f.jpeg, f.png]);
    await page.waitForFunction(() => document.getElementById('picked').textContent.startsWith('3 pictures'));
    await pressConvert();
    const lines = await page.$$eval('#queue li', (items) => items.map((item) => item.textContent));
    assert.deepEqual(lines, ['SUNSET.GIF: made SUNSET.COM, SUNSET.MLT',
                             'PHOTO.JPG: made PHOTO.COM, PHOTO.GIF, PHOTO.MLT',
                             'CHART.PNG: made CHART.COM, CHART.GIF, CHART.MLT']);
    assert.equal(await page.$eval('#status', (e) => e.textContent), '3 pictures converted: 3 made, 0 failed.');
    const native = {};
    for (const [kind, name] of [['gif', 'SUNSET.GIF'], ['jpeg', 'PHOTO.JPG'], ['png', 'CHART.PNG']])
      Object.assign(native, runNative('moxlar', f[kind], name, words).files);
    const zipped = (await downloads('#zip'))['moxlar-files.zip'];
    assert.ok(zipped, 'the zip is offered');
    const unzipped = fflate.unzipSync(new Uint8Array(zipped));
    const inZip = { files: Object.fromEntries(Object.entries(unzipped).map(([n, b]) => [n, Buffer.from(b)])) };
    assertSameFiles(inZip, { files: native }, 'the zip');
    assertSameFiles({ files: await downloads('#downloads a') }, { files: native }, 'the single files');
    await setControls({});
  });

  test('a name two pictures make goes into a folder of the later picture in the zip', async () => {
    const second = path.join(fixtures, 'sunset.png');
    fs.copyFileSync(f.png, second);
    await dropFiles([f.gif, second]);
    await page.waitForFunction(() => document.getElementById('picked').textContent.startsWith('2 pictures'));
    await pressConvert();
    const zipped = fflate.unzipSync(new Uint8Array((await downloads('#zip'))['moxlar-files.zip']));
    assert.deepEqual(Object.keys(zipped).sort(),
                     ['SUNSET.COM', 'SUNSET.MLT', 'sunset.png/SUNSET.COM', 'sunset.png/SUNSET.GIF',
                      'sunset.png/SUNSET.MLT']);
    const png = runNative('moxlar', second, 'sunset.png', []);
    assert.ok(Buffer.from(zipped['sunset.png/SUNSET.COM']).equals(png.files['SUNSET.COM']));
  });
});

// --- keyboard and screen readers ----------------------------------------------------------

const focused = (on = page) => on.evaluate(() => {
  const e = document.activeElement;
  return e.id || (e.dataset && (e.dataset.name || e.dataset.dosKey)) || e.tagName;
});

// Presses Tab (or Shift+Tab) until `id` has the focus; how many presses.
async function tabTo(id, { on = page, back = false, most = 80 } = {}) {
  for (let presses = 1; presses <= most; ++presses) {
    if (back) await on.keyboard.down('Shift');
    await on.keyboard.press('Tab');
    if (back) await on.keyboard.up('Shift');
    if (await focused(on) === id) return presses;
  }
  assert.fail(`Tab never reached ${id}`);
}

// The file chooser that `key` opens on the focused control. Chromium shows
// no chooser while it still closes the one before, which on a loaded
// machine can outlast the next key: the key is pressed again then, at most
// three times; a key that opens nothing fails all three.
async function chooserByKey(key, on = page) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const [chooser] = await Promise.all([on.waitForFileChooser({ timeout: 5000 }), on.keyboard.press(key)]);
      return chooser;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}

describe('with a keyboard alone', () => {
  // [control, key]: Tab reaches it, and the key works it.
  const choosers = [['drop', 'Enter'], ['drop', 'Space'], ['program-button', 'Enter'], ['program-button', 'Space']];
  for (const [id, key] of choosers) {
    test(`Tab reaches #${id} and ${key} opens the file chooser`, async () => {
      await page.click('h1');  // Tab goes on from the top
      await tabTo(id);
      const chooser = await chooserByKey(key);
      await chooser.cancel();
    });
  }

  test('the DOS screen takes keys only while it has the focus; Tab and Shift+Tab leave it', async () => {
    await convertWithControls(f.gif, { noMlt: true });
    await page.waitForSelector('#run-dos:not([disabled])');
    await page.focus('#run-dos');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement.id === 'dos-screen', { timeout: 30000 });
    await untilSize('320x200');
    await page.keyboard.press('Escape');
    await untilSize('640x400');
    assert.equal(await focused(), 'dos-screen', 'Escape went to DOS');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'dos-text', 'Tab leaves for the next control');
    await page.keyboard.type('x');
    assert.equal(await page.$eval('#dos-text', (e) => e.value), 'x', 'keys now go to the page');
    await page.$eval('#dos-text', (e) => { e.value = ''; });
    await page.focus('#dos-screen');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await focused(), 'stop-dos', 'Shift+Tab leaves for the control before');
    await page.click('#stop-dos');
  });

  test('every control is in the Tab order after a conversion', async () => {
    await convertWithControls(f.gif, {});
    await page.waitForSelector('#run-dos:not([disabled])');
    await page.click('h1');  // Tab goes on from the top
    const seen = new Set();
    for (let i = 0; i < 60; ++i) {
      await page.keyboard.press('Tab');
      seen.add(await focused());
    }
    for (const id of ['drop', 'opt-no-mlt', 'opt-password', 'opt-letters', 'convert', 'console', 'SUNSET.COM',
                      'SUNSET.MLT', 'mlt-text', 'run-dos', 'dos-screen', 'dos-text', 'dos-type', 'Enter', 'Escape',
                      'Space', 'program-button', 'unpack-password'])
      assert.ok(seen.has(id), `Tab never reaches ${id}: ${[...seen].join(', ')}`);
  });

  // Choose a picture, convert it, run it in DOS, type its password, leave
  // the DOS screen and download the files: keys only.
  test('the whole way, keys only, on a page of its own', async () => {
    const own = await openPage();
    await tabTo('drop', { on: own });
    const chooser = await chooserByKey('Enter', own);
    await chooser.accept([f.gif]);
    await own.waitForFunction(() => !document.getElementById('convert').disabled);
    await tabTo('opt-password', { on: own });
    await own.keyboard.type('Secret1!');
    await tabTo('convert', { on: own });
    const done = await own.evaluate(() => Number(document.body.dataset.conversions || 0));
    await own.keyboard.press('Enter');
    await own.waitForFunction((n) => Number(document.body.dataset.conversions || 0) > n, { timeout: 60000 }, done);
    await own.waitForSelector('#run-dos:not([disabled])');
    await tabTo('run-dos', { on: own });
    await own.keyboard.press('Enter');
    await own.waitForFunction(() => document.activeElement.id === 'dos-screen', { timeout: 30000 });
    await untilSize('640x400', { on: own });
    await own.keyboard.type('Secret1!');
    await own.keyboard.press('Enter');
    const files = await downloads('#downloads a', own);
    const matching = await untilShowing(expectedScreen(files['SUNSET.COM'], 'Secret1!'), { on: own, seconds: 30 });
    assert.ok(matching >= 320 * 200 * 0.99, `${matching} of 64,000 pixels show the picture`);
    await own.keyboard.press('Tab');
    assert.notEqual(await focused(own), 'dos-screen', 'Tab left the DOS screen');
    const saved = path.join(work, 'downloads');
    fs.mkdirSync(saved, { recursive: true });
    const session = await own.target().createCDPSession();
    await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: saved });
    for (const name of ['SUNSET.COM', 'SUNSET.MLT']) {
      await tabTo(name, { on: own, back: true });
      await own.keyboard.press('Enter');
    }
    const native = runNative('moxlar', f.gif, 'SUNSET.GIF', ['-pSecret1!']);
    for (const name of ['SUNSET.COM', 'SUNSET.MLT']) {
      const file = path.join(saved, name);
      for (let i = 0; i < 50 && !fs.existsSync(file); ++i) await sleep(100);
      assert.ok(fs.existsSync(file) && fs.readFileSync(file).equals(native.files[name]), `${name} downloaded as made`);
    }
    await own.close();
    await page.bringToFront();
  });

  // axe-core finds nothing serious or critical before a conversion, after
  // one, after a DOS run and after a back-conversion.
  test('axe-core in four states', async () => {
    const own = await openPage();
    const check = async (state) => {
      const found = await own.evaluate(async (source) => {
        if (!window.axe) (0, eval)(source);
        const result = await window.axe.run(document, { resultTypes: ['violations'] });
        return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      }, axeSource);
      assert.deepEqual(found, [], state);
    };
    await check('before a conversion');
    await convertWithControls(f.gif, { password: 'Open' }, { on: own });
    await check('after a conversion');
    await runInDos(own);
    await check('during a DOS run');
    await own.click('#stop-dos');
    const made = runNative('moxlar', f.gif, 'SUNSET.GIF', ['-pOpen']);
    const file = path.join(work, 'AXE.COM');
    fs.writeFileSync(file, made.files['SUNSET.COM']);
    await (await own.$('#program')).uploadFile(file);
    await own.waitForFunction(() => !document.getElementById('unpack').disabled);
    await own.type('#unpack-password', 'Open');
    const done = await own.evaluate(() => Number(document.body.dataset.unpacks || 0));
    await own.click('#unpack');
    await own.waitForFunction((n) => Number(document.body.dataset.unpacks || 0) > n, { timeout: 60000 }, done);
    await check('after a back-conversion');
    await own.close();
    await page.bringToFront();
  });
});

describe('loading', () => {
  test('with the emulator\'s files blocked a conversion completes and the DOS panel says so', async () => {
    const own = await openPage({ block: ['/emulators/'] });
    const web = await convertWithControls(f.gif, {}, { on: own });
    assert.equal(web.exitCode, 0, web.console);
    assertSameFiles(web, runNative('moxlar', f.gif, 'SUNSET.GIF', []), 'without the emulator');
    await own.waitForFunction(() => document.getElementById('dos-box').dataset.available === 'no');
    assert.equal(await own.$eval('#run-dos', (e) => e.disabled), true);
    assert.match(await own.$eval('#dos-status', (e) => e.textContent), /not available/);
    await own.close();
    await page.bringToFront();
  });

  test('the site is served with its own Content-Security-Policy, which the page carries too', async () => {
    const policy = siteHeaders(site)['Content-Security-Policy'];
    assert.match(policy, /'wasm-unsafe-eval'/);
    const response = await fetch(address);
    assert.equal(response.headers.get('content-security-policy'), policy);
    assert.equal(await page.$eval('meta[http-equiv="Content-Security-Policy"]', (e) => e.content), policy);
  });
});

test('no breach of the site\'s policy, nothing the server lacks (a favicon too)', async () => {
  assert.deepEqual(await page.evaluate(() => window.policyViolations || []), []);
  assert.deepEqual(policyViolations, []);
  assert.deepEqual(notServed, []);
});

test('no script errors in the page, and nothing asked of any other server', () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(foreignRequests, []);
});
