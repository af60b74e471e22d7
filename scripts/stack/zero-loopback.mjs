// Loaded into zero-cache (and inherited by its forked workers through
// execArgv): zero-cache has no listen-address setting and binds every
// interface; this keeps each of its servers on loopback.
import net from 'node:net';

const HOST = process.env.KELVANOR_ZERO_HOST || '127.0.0.1';
const listen = net.Server.prototype.listen;

net.Server.prototype.listen = function patchedListen(...args) {
  const [first] = args;
  if (typeof first === 'number' || (typeof first === 'string' && /^\d+$/.test(first))) {
    // listen(port[, host][, backlog][, cb]): supply the host when none is given.
    if (typeof args[1] !== 'string') args.splice(1, 0, HOST);
  } else if (first && typeof first === 'object' && !('fd' in first) && !('path' in first) && !('_handle' in first)) {
    if (first.port !== undefined && (first.host === undefined || first.host === '::' || first.host === '0.0.0.0')) {
      args[0] = {...first, host: HOST};
    }
  }
  return listen.apply(this, args);
};
