// A plain http page on loopback, standing in for a remote site the window is
// navigated to; what the page finds out is posted back and written to a file.
//   node remote_server.mjs <port file> <report file>
import {createServer} from 'node:http';
import {writeFileSync} from 'node:fs';

const [portFile, reportFile] = process.argv.slice(2);
const server = createServer((request, response) => {
  if (request.method === 'POST') {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      writeFileSync(reportFile, body);
      response.writeHead(204, {'Access-Control-Allow-Origin': '*'}).end();
    });
    return;
  }
  response.writeHead(200, {'Content-Type': 'text/html'}).end('<!doctype html><title>remote</title><p>remote page</p>');
});
server.listen(0, '127.0.0.1', () => writeFileSync(portFile, String(server.address().port)));
