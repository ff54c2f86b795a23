// A static web server for the browser edition's site, on the loopback interface only.
// node serve.mjs ROOT [PORT]: PORT 0 (the default) takes a free one; the address is printed.
// A bad or busy port is refused in one line on standard error: return code 2 for a port that
// is no port, 1 for one that cannot be had.
//
// It serves regular files whose real path lies inside ROOT, and nothing else: a link that
// leads out of it, a FIFO, a device or a folder is "not found". A file is opened without
// waiting (a FIFO would hold the open) and looked at through its descriptor, so that what is
// checked is what is sent; it is streamed, never read whole. GET and HEAD only: 405 otherwise.
import { createServer } from 'node:http';
import { constants, createReadStream, realpathSync, statSync } from 'node:fs';
import { open, readlink } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

function refuse(message, code) {
  console.error(`serve: ${message}`);
  process.exit(code);
}

let root = resolve(process.argv[2] ?? '.');
const portText = process.argv[3] ?? '0';
if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) > 65535) {
  refuse(`the port is a whole number from 0 to 65535, not "${portText}"`, 2);
}
const port = Number(portText);
let isFolder;
try {
  isFolder = statSync(root).isDirectory();
  root = realpathSync(root);
} catch {
  refuse(`there is no folder ${root}`, 2);
}
if (!isFolder) refuse(`${root} is not a folder`, 2);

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

function inside(path) {
  return path === root || path.startsWith(root + sep);
}

// The open file a request may be given, with its size; undefined for anything else.
async function openServed(file) {
  let handle;
  try {
    handle = await open(file, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOCTTY);
  } catch {
    return undefined;
  }
  try {
    const info = await handle.stat();
    // The descriptor's own path: where the file really is, whatever links led to it.
    const real = await readlink(`/proc/self/fd/${handle.fd}`);
    if (info.isFile() && inside(real)) return { handle, size: info.size };
  } catch {
    // looked at as not there
  }
  await handle.close();
  return undefined;
}

const server = createServer(async (request, response) => {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { 'Content-Type': 'text/plain', Allow: 'GET, HEAD' });
    response.end('only GET and HEAD\n');
    return;
  }
  const file = fileOf(request.url);
  if (file === undefined) {
    answer(response, 400, 'bad request');
    return;
  }
  if (!inside(file)) {
    answer(response, 403, 'forbidden');
    return;
  }
  const served = await openServed(file);
  if (!served) {
    answer(response, 404, 'not found');
    return;
  }
  response.writeHead(200, {
    'Content-Type': types[extname(file)] ?? 'application/octet-stream',
    'Content-Length': served.size,
    'Cache-Control': 'no-cache',
  });
  if (request.method === 'HEAD' || served.size === 0) {
    await served.handle.close();
    response.end();
    return;
  }
  // No more than the size looked at, should the file grow meanwhile.
  const stream = createReadStream(null, { fd: served.handle, start: 0, end: served.size - 1 });
  stream.on('error', () => response.destroy());
  response.on('close', () => stream.destroy());
  stream.pipe(response);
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
