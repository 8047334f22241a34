// The page: picks the picture, turns the controls into option words, runs
// moxlar.convert and shows what it made; the back-converter panel runs
// moxlar.unpack. Every control is plain HTML, so the tests drive it as a
// person would.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  let picture = null;  // {bytes, name, dosName}
  let program = null;
  let busy = false;

  // The option words the controls make, in the order the help screen lists
  // them: the letters, then the long option --fit.
  function optionWords() {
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
    if ($('opt-fit').checked) words.push($('opt-fit').dataset.word);
    for (const word of $('opt-letters').value.split(/\s+/)) if (word) words.push(word);
    return words;
  }

  function showCommand() {
    const name = picture ? picture.dosName : 'PICTURE.JPG';
    $('command-words').textContent = [...optionWords(), name].join(' ');
  }

  function readFile(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(new Uint8Array(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(file);
    });
  }

  async function pick(file) {
    if (!file) return;
    picture = { bytes: await readFile(file), name: file.name, dosName: await moxlar.dosName(file.name) };
    $('picked').textContent = file.name + ' (' + picture.bytes.length.toLocaleString('en') + ' bytes)';
    $('convert').disabled = busy;
    showCommand();
  }

  function download(name, bytes) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    link.textContent = name;
    link.dataset.name = name;
    item.append(link, ' (' + bytes.length.toLocaleString('en') + ' bytes)');
    return item;
  }

  // The progress bar follows the converter's progress dots: each dot takes
  // it a step nearer the end, which the run's end reaches.
  function progressFeed() {
    const bar = $('progress');
    bar.hidden = false;
    bar.value = 0;
    return (text) => {
      for (const character of text) if (character === '.') bar.value += (bar.max - bar.value) * 0.04;
    };
  }

  async function convert() {
    if (!picture || busy) return;
    busy = true;
    $('convert').disabled = true;
    $('status').textContent = 'Converting…';
    $('console').textContent = '';
    $('exit-code').textContent = '';
    $('results').hidden = true;
    dosScreen.stop();
    const advance = progressFeed();
    try {
      const result = await moxlar.convert(picture.bytes, picture.name, optionWords(), {
        onConsole: (text) => {
          $('console').textContent += text.replace(/\r(?!\n)/g, '\n').replace(/\r/g, '');
          advance(text);
        },
      });
      $('progress').value = $('progress').max;
      showResult(result);
      $('status').textContent = 'Done.';
    } catch (e) {
      $('status').textContent = 'The converter could not run: ' + e.message;
    } finally {
      busy = false;
      $('convert').disabled = !picture;
      document.body.dataset.conversions = String(Number(document.body.dataset.conversions || 0) + 1);
    }
  }

  function showResult(result) {
    $('exit-code').textContent = 'Exit code ' + result.exitCode;
    $('exit-code').dataset.code = String(result.exitCode);
    const names = Object.keys(result.files).sort();
    $('downloads').replaceChildren(...names.map((name) => download(name, result.files[name])));
    const mlt = names.find((name) => /\.MLT$/i.test(name));
    $('mlt-box').hidden = !mlt;
    $('mlt-text').textContent = mlt ? new TextDecoder('latin1').decode(result.files[mlt]) : '';
    const com = names.find((name) => /\.COM$/i.test(name));
    $('dos-box').hidden = !com;
    if (com) {
      $('run-name').textContent = com;
      dosScreen.load(com, result.files[com]);
    }
    $('preview-box').hidden = !result.screen;
    if (result.screen) {
      const canvas = $('preview');
      canvas.width = result.screen.width;
      canvas.height = result.screen.height;
      canvas.getContext('2d').putImageData(new ImageData(result.screen.rgba, result.screen.width,
                                                         result.screen.height), 0, 0);
    }
    $('results').hidden = names.length === 0 && !result.screen;
  }

  async function unpack() {
    if (!program || busy) return;
    busy = true;
    $('unpack').disabled = true;
    $('unpack-console').textContent = '';
    $('unpack-result').hidden = true;
    const words = [];
    const password = $('unpack-password').value;
    if (password) words.push('--password=' + password);
    try {
      const result = await moxlar.unpack(program.bytes, program.name, words, {
        onConsole: (text) => { $('unpack-console').textContent += text; },
      });
      $('unpack-exit-code').textContent = 'Exit code ' + result.exitCode;
      $('unpack-exit-code').dataset.code = String(result.exitCode);
      const gif = Object.keys(result.files).find((name) => /\.gif$/i.test(name));
      if (gif) {
        const url = URL.createObjectURL(new Blob([result.files[gif]], { type: 'image/gif' }));
        $('unpack-picture').src = url;
        $('unpack-download').href = url;
        $('unpack-download').download = gif;
        $('unpack-download').textContent = 'Download ' + gif;
        $('unpack-result').hidden = false;
      }
    } catch (e) {
      $('unpack-console').textContent += 'The back-converter could not run: ' + e.message;
    } finally {
      busy = false;
      $('unpack').disabled = !program;
      document.body.dataset.unpacks = String(Number(document.body.dataset.unpacks || 0) + 1);
    }
  }

  $('picture').addEventListener('change', (e) => pick(e.target.files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    pick(e.dataTransfer.files[0]);
  });
  $('options').addEventListener('input', showCommand);
  $('convert').addEventListener('click', convert);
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
  showCommand();
})();
