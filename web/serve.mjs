// A static server for the built site, as a careful host serves it: the
// headers the site asks for in its _headers file (its Content-Security-
// Policy among them) on every answer, each file with its type, compressed
// with Brotli or gzip when the browser takes it, nothing outside the site.
// scripts/web serves the page with it; the page's tests import it.
//   node web/serve.mjs SITE [PORT]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png',
};
const compressible = new Set(['.html', '.js', '.mjs', '.css', '.wasm', '.txt', '.json', '.svg']);

// The headers of a _headers file (the form static hosts read): the lines
// indented under "/*".
export function siteHeaders(site) {
  const file = path.join(site, '_headers');
  const headers = {};
  if (!fs.existsSync(file)) return headers;
  let inAll = false;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim() || line.trim().startsWith('#')) continue;
    if (!/^\s/.test(line)) {
      inAll = line.trim() === '/*';
      continue;
    }
    const colon = line.indexOf(':');
    if (inAll && colon > 0) headers[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
  }
  return headers;
}

// Serves `site` on 127.0.0.1 (port 0: any free one). `log` receives every
// request as {path, status, bytes} (bytes as sent, compressed or not).
export function serveSite(site, { port = 0, log = () => {}, headers = siteHeaders(site) } = {}) {
  const root = path.resolve(site);
  const packed = new Map();  // file + encoding -> compressed bytes
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(root, wanted.endsWith('/') ? wanted + 'index.html' : wanted);
    const answer = (status, body, extra = {}) => {
      response.writeHead(status, { ...headers, ...extra });
      response.end(request.method === 'HEAD' ? undefined : body);
      log({ path: wanted, status, bytes: body.length });
    };
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      answer(404, Buffer.from('Not found\n'), { 'Content-Type': 'text/plain; charset=utf-8' });
      return;
    }
    const extension = path.extname(file);
    const type = { 'Content-Type': types[extension] || 'application/octet-stream', 'Cache-Control': 'no-cache' };
    const accepted = String(request.headers['accept-encoding'] || '');
    const encoding = !compressible.has(extension) ? null
      : /\bbr\b/.test(accepted) ? 'br' : /\bgzip\b/.test(accepted) ? 'gzip' : null;
    if (!encoding) {
      answer(200, fs.readFileSync(file), type);
      return;
    }
    const key = file + '\n' + encoding + '\n' + fs.statSync(file).mtimeMs;
    if (!packed.has(key)) {
      const bytes = fs.readFileSync(file);
      packed.set(key, encoding === 'br'
        ? zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } })
        : zlib.gzipSync(bytes, { level: 9 }));
    }
    answer(200, packed.get(key), { ...type, 'Content-Encoding': encoding, Vary: 'Accept-Encoding' });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [site, port = '8022'] = process.argv.slice(2);
  if (!site) {
    console.error('usage: node web/serve.mjs SITE [PORT]');
    process.exit(2);
  }
  const server = await serveSite(site, { port: Number(port) });
  console.log(`Serving the page at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
