// The page: picks the pictures, turns the controls into option words, runs
// moxlar.convert for each picture in turn and says in words what became of
// it; offers every file made, one by one and in one zip, shows the MLT
// text and runs a picture program in the in-page DOS; the back-converter
// panel runs moxlar.unpack. Every control is plain HTML that a keyboard
// reaches, so the tests drive it as a person would.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  let pictures = [];  // [{bytes, name, dosName}]
  let program = null;
  let busy = false;
  let made = [];  // what the last conversions made: [{picture, result}]
  const urls = [];  // object URLs of the offered files, let go at the next conversion

  // Exit codes of the converter (README: exit codes on the host).
  const tooBigForMlt = 2;

  // The option words the controls make, in the order the help screen lists
  // them: the letters, then the long option --fit, then the words typed.
  function optionWords({ fit = false } = {}) {
    const words = [];
    for (const box of document.querySelectorAll('#options input[type=checkbox][data-letter]'))
      if (box.checked) words.push(box.dataset.letter);
    const password = $('opt-password').value;
    if (password) words.push('-p' + password);
    const numbered = [['opt-blend-interlaced', '-x'], ['opt-blend', '-y'], ['opt-crop-top', '-t'],
                      ['opt-crop-bottom', '-b']];
    for (const [id, letter] of numbered) {
      const value = $(id).value.trim();
      if (value !== '') words.push(letter + value);
    }
    if ($('opt-fit').checked || fit) words.push($('opt-fit').dataset.word);
    for (const word of $('opt-letters').value.split(/\s+/)) if (word) words.push(word);
    return words;
  }

  function showCommand() {
    const name = pictures.length ? pictures[0].dosName : 'PICTURE.JPG';
    $('command-words').textContent = [...optionWords(), name].join(' ');
  }

  // The converter's own refusal of a typed option word, shown as it is typed.
  let refusalAsked = 0;
  async function checkTypedWords() {
    const asked = ++refusalAsked;
    const words = $('opt-letters').value.split(/\s+/).filter((w) => w);
    let refusal = '';
    for (const word of words) {
      refusal = await moxlar.optionRefusal(word).catch(() => '');
      if (refusal) break;
    }
    if (asked === refusalAsked) $('opt-refusal').textContent = refusal;
  }

  function readFile(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(new Uint8Array(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(file);
    });
  }

  async function pick(files) {
    const chosen = [...(files || [])];
    if (!chosen.length) return;
    pictures = await Promise.all(chosen.map(async (file) => ({
      bytes: await readFile(file), name: file.name, dosName: await moxlar.dosName(file.name),
    })));
    const sizes = pictures.map((p) => `${p.name} (${p.bytes.length.toLocaleString('en')} bytes)`);
    $('picked').textContent = pictures.length === 1 ? sizes[0] : `${pictures.length} pictures: ${sizes.join(', ')}`;
    $('convert').disabled = busy;
    showCommand();
  }

  function offer(url, name, bytes, label = name) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = label;
    link.dataset.name = label;
    item.append(link, ' (' + bytes.length.toLocaleString('en') + ' bytes)');
    return item;
  }

  function objectUrl(bytes, type = 'application/octet-stream') {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.push(url);
    return url;
  }

  // The console as a person reads it: DOS line ends as lines, the bell
  // (character 7) left out, as a log keeps it.
  const readable = (text) => text.replace(/\x07/g, '').replace(/\r\n/g, '\n').replace(/\r/g, '\n');

  // The line of the console that says why a run failed: the first refusal
  // ("Sorry, ..."), else the last line it printed.
  function reason(consoleText) {
    const lines = readable(consoleText).split('\n').map((l) => l.trim()).filter((l) => l);
    return lines.find((l) => /^Sorry\b/.test(l)) || lines[lines.length - 1] || 'no message';
  }

  const sentence = (text) => (/[.!?]$/.test(text) ? text : text + '.');

  // What became of one picture, in words, from the exit code and the files.
  function outcome(result) {
    const names = Object.keys(result.files).sort();
    const list = names.length ? names.join(', ') : 'no files';
    if (result.exitCode === 0) return { ok: true, text: `made ${list}` };
    if (result.exitCode === tooBigForMlt) {
      return { ok: true, tooBig: true, text: `made ${list}, without an MLT: the picture program is too big for one` };
    }
    return { ok: false, text: `failed: ${reason(result.console)}` };
  }

  // The progress bar follows the converter's progress dots: each dot takes
  // it a step nearer the end of the picture's share.
  function progressFeed(index, count) {
    const bar = $('progress');
    const share = bar.max / count;
    let within = 0;
    bar.value = share * index;
    return (text) => {
      for (const character of text) if (character === '.') within += (share - within) * 0.04;
      bar.value = share * index + within;
    };
  }

  async function convertAll({ fit = false } = {}) {
    if (!pictures.length || busy) return;
    busy = true;
    $('convert').disabled = true;
    $('convert-fit').disabled = true;
    $('fit-again').hidden = true;
    const words = optionWords({ fit });
    const count = pictures.length;
    $('status').textContent = count === 1 ? `Converting ${pictures[0].name}…` : `Converting ${count} pictures…`;
    $('console').textContent = '';
    $('exit-code').textContent = '';
    delete $('exit-code').dataset.code;
    $('results').hidden = true;
    $('queue').replaceChildren(...pictures.map((p) => {
      const line = document.createElement('li');
      line.textContent = `${p.name}: waiting`;
      return line;
    }));
    for (const url of urls.splice(0)) URL.revokeObjectURL(url);
    made = [];
    $('progress').hidden = false;
    await dosScreen.forget().catch(() => {});
    try {
      for (const [index, picture] of pictures.entries()) {
        const line = $('queue').children[index];
        line.textContent = `${picture.name}: converting…`;
        if (count > 1) $('console').textContent += `${picture.name}\n`;
        const advance = progressFeed(index, count);
        let result;
        try {
          result = await moxlar.convert(picture.bytes, picture.name, words, {
            onConsole: (text) => {
              $('console').textContent += readable(text);
              advance(text);
            },
          });
        } catch (e) {
          result = { exitCode: null, console: 'The converter could not run: ' + e.message, files: {}, screen: null };
          $('console').textContent += result.console + '\n';
        }
        const said = outcome(result);
        line.textContent = `${picture.name}: ${said.text}`;
        line.dataset.code = String(result.exitCode);
        made.push({ picture, result, said });
      }
      await showResults();
    } finally {
      $('progress').hidden = true;
      busy = false;
      $('convert').disabled = !pictures.length;
      $('convert-fit').disabled = false;
      document.body.dataset.conversions = String(Number(document.body.dataset.conversions || 0) + 1);
    }
  }

  // Every file made, each picture's own under its names; when a picture
  // makes a name an earlier one made, its files go into a folder named
  // after it (in the zip, and as the links read).
  function allFiles() {
    const files = [];
    const taken = new Set();
    for (const { picture, result } of made) {
      const names = Object.keys(result.files).sort();
      const folder = names.some((name) => taken.has(name)) ? `${picture.name}/` : '';
      for (const name of names) {
        taken.add(folder + name);
        files.push({ name, path: folder + name, bytes: result.files[name] });
      }
    }
    return files;
  }

  // The zip writer, a module of the site fetched when a zip is first made.
  function loadZipWriter() {
    return import(new URL('fflate.mjs', document.baseURI).href).catch(() => {
      throw new Error('the zip writer did not load');
    });
  }

  async function showResults() {
    const last = made[made.length - 1];
    const count = made.length;
    // The status says it once, for a screen reader too.
    if (count === 1) {
      const { picture, said } = last;
      $('status').textContent = sentence(`${picture.name}: ${said.text}`);
      $('exit-code').textContent = 'Exit code ' + last.result.exitCode;
      $('exit-code').dataset.code = String(last.result.exitCode);
      $('fit-again').hidden = !said.tooBig;
    } else {
      const failed = made.filter((m) => !m.said.ok).length;
      const tooBig = made.filter((m) => m.said.tooBig).length;
      $('status').textContent = `${count} pictures converted: ${count - failed} made, ${failed} failed` +
        (tooBig ? `, ${tooBig} without an MLT.` : '.');
      const highest = Math.max(...made.map((m) => m.result.exitCode ?? 255));
      $('exit-code').textContent = 'Highest exit code ' + highest;
      $('exit-code').dataset.code = String(highest);
      $('fit-again').hidden = tooBig === 0;
    }

    const files = allFiles();
    $('downloads').replaceChildren(...files.map((f) => offer(objectUrl(f.bytes), f.name, f.bytes, f.path)));
    $('zip-box').hidden = true;
    if (count > 1 && files.length) {
      try {
        const zip = (await loadZipWriter()).zipSync(Object.fromEntries(files.map((f) => [f.path, f.bytes])));
        $('zip').href = objectUrl(zip, 'application/zip');
        $('zip').download = 'moxlar-files.zip';
        $('zip-box').hidden = false;
      } catch (e) {
        $('status').textContent += ' (No zip: ' + e.message + '.)';
      }
    }

    const screen = [...made].reverse().map((m) => m.result.screen).find((s) => s);
    $('preview-box').hidden = !screen;
    if (screen) {
      const canvas = $('preview');
      canvas.width = screen.width;
      canvas.height = screen.height;
      canvas.getContext('2d').putImageData(new ImageData(screen.rgba, screen.width, screen.height), 0, 0);
    }

    const programs = made.flatMap(({ result }) => Object.keys(result.files).filter((n) => /\.COM$/i.test(n))
      .map((name) => ({ name, result })));
    $('which').replaceChildren(...programs.map((p, i) => new Option(p.name, String(i))));
    $('which-box').hidden = programs.length < 2;
    $('which').onchange = () => lookAt(programs[Number($('which').value)]);
    await lookAt(programs[0]);
    $('results').hidden = files.length === 0 && !screen;
  }

  // The picture program chosen: its MLT text, and its run in DOS.
  async function lookAt(chosen) {
    const mlt = chosen && Object.keys(chosen.result.files).find((n) => n === chosen.name.replace(/\.COM$/i, '.MLT'));
    $('mlt-box').hidden = !mlt;
    $('mlt-text').textContent = mlt ? new TextDecoder('latin1').decode(chosen.result.files[mlt]) : '';
    $('dos-box').hidden = !chosen;
    if (!chosen) {
      await dosScreen.forget();
      return;
    }
    $('run-name').textContent = chosen.name;
    await dosScreen.load(chosen.name, chosen.result.files[chosen.name]);
  }

  async function unpack() {
    if (!program || busy) return;
    busy = true;
    $('unpack').disabled = true;
    $('unpack-console').textContent = '';
    $('unpack-result').hidden = true;
    $('unpack-status').textContent = `Turning ${program.name} back into a picture…`;
    const words = [];
    const password = $('unpack-password').value;
    if (password) words.push('--password=' + password);
    try {
      const result = await moxlar.unpack(program.bytes, program.name, words, {
        onConsole: (text) => { $('unpack-console').textContent += readable(text); },
      });
      $('unpack-exit-code').textContent = 'Exit code ' + result.exitCode;
      $('unpack-exit-code').dataset.code = String(result.exitCode);
      const gif = Object.keys(result.files).find((name) => /\.gif$/i.test(name));
      if (gif) {
        const url = objectUrl(result.files[gif], 'image/gif');
        $('unpack-picture').src = url;
        $('unpack-download').href = url;
        $('unpack-download').download = gif;
        $('unpack-download').textContent = 'Download ' + gif;
        $('unpack-result').hidden = false;
      }
      $('unpack-status').textContent = result.exitCode === 0 && gif
        ? `${program.name}: made ${gif}.` : `${program.name}: failed: ${reason(result.console)}`;
    } catch (e) {
      $('unpack-console').textContent += 'The back-converter could not run: ' + e.message;
      $('unpack-status').textContent = `${program.name}: the back-converter could not run.`;
    } finally {
      busy = false;
      $('unpack').disabled = !program;
      document.body.dataset.unpacks = String(Number(document.body.dataset.unpacks || 0) + 1);
    }
  }

  // Pictures by the chooser (the drop zone is its button) or dropped.
  $('drop').addEventListener('click', () => $('picture').click());
  $('picture').addEventListener('change', (e) => pick(e.target.files));
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    pick(e.dataTransfer.files);
  });
  $('options').addEventListener('input', showCommand);
  $('opt-letters').addEventListener('input', checkTypedWords);
  $('convert').addEventListener('click', () => convertAll());
  $('convert-fit').addEventListener('click', () => convertAll({ fit: true }));

  $('program-button').addEventListener('click', () => $('program').click());
  $('program').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    program = { bytes: await readFile(file), name: file.name };
    $('program-picked').textContent = file.name;
    $('unpack').disabled = busy;
  });
  $('unpack').addEventListener('click', unpack);

  $('run-dos').addEventListener('click', () => dosScreen.run());
  $('stop-dos').addEventListener('click', () => dosScreen.stop());
  $('dos-screen').addEventListener('click', () => $('dos-screen').focus());
  const typeIntoDos = () => {
    dosScreen.typeText($('dos-text').value);
    $('dos-text').value = '';
  };
  $('dos-type').addEventListener('click', typeIntoDos);
  $('dos-text').addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    typeIntoDos();
  });
  for (const button of document.querySelectorAll('[data-dos-key]')) {
    button.addEventListener('click', () => {
      if (button.dataset.dosKey === 'Space') dosScreen.typeText(' ');
      else dosScreen.pressKey(button.dataset.dosKey);
    });
  }
  showCommand();
})();
