// A static web server for the browser edition's site, on the loopback interface only.
// node serve.mjs ROOT [PORT]: PORT 0 (the default) takes a free one; the address is printed.
// A bad or busy port is refused in one line on standard error: return code 2 for a port that
// is no port, 1 for one that cannot be had.
import { createServer } from 'node:http';
import { statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

function refuse(message, code) {
  console.error(`serve: ${message}`);
  process.exit(code);
}

const root = resolve(process.argv[2] ?? '.');
const portText = process.argv[3] ?? '0';
if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) > 65535) {
  refuse(`the port is a whole number from 0 to 65535, not "${portText}"`, 2);
}
const port = Number(portText);
try {
  if (!statSync(root).isDirectory()) refuse(`${root} is not a folder`, 2);
} catch {
  refuse(`there is no folder ${root}`, 2);
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
};

function answer(response, status, text) {
  response.writeHead(status, { 'Content-Type': 'text/plain' }).end(`${text}\n`);
}

// The file a request names, or nothing when the request names none that could be served.
function fileOf(url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return undefined;
  }
  if (path.includes('\0')) return undefined;
  return normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
}

const server = createServer(async (request, response) => {
  const file = fileOf(request.url);
  if (file === undefined) {
    answer(response, 400, 'bad request');
    return;
  }
  if (file !== root && !file.startsWith(root + sep)) {
    answer(response, 403, 'forbidden');
    return;
  }
  let body;
  try {
    body = await readFile(file);
  } catch {
    answer(response, 404, 'not found');
    return;
  }
  response.writeHead(200, {
    'Content-Type': types[extname(file)] ?? 'application/octet-stream',
    'Cache-Control': 'no-cache',
  });
  response.end(request.method === 'HEAD' ? undefined : body);
});

server.on('error', (error) => {
  const reasons = {
    EADDRINUSE: 'is in use',
    EACCES: 'is not for this user (below 1024 it needs privileges)',
  };
  refuse(`port ${port} ${reasons[error.code] ?? `cannot be had: ${error.message}`}`, 1);
});

server.listen(port, '127.0.0.1', () => {
  console.log(`serving ${root} at http://127.0.0.1:${server.address().port}/`);
});
