// Runs the npm package fauxqs (an S3 emulator) for the tests on loopback
// only: node fauxqs_server.mjs <port> <bucket>...
// fauxqs listens on every interface; the tests' servers listen on 127.0.0.1.
import net from 'node:net';
import { pathToFileURL } from 'node:url';

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (args[0] && typeof args[0] === 'object' && args[0].host === '0.0.0.0') args[0] = { ...args[0], host: '127.0.0.1' };
  return listen.apply(this, args);
};

const [port, ...buckets] = process.argv.slice(2);
const app = pathToFileURL(process.env.TAVRO_NPM_TOOLS + '/node_modules/fauxqs/dist/app.js');
const { startFauxqs } = await import(app.href);
await startFauxqs({ port: Number(port), logger: false, init: { buckets } });
console.log('listening on ' + port);
