// A cast receiver for integration tests: the TLS framing of the npm package
// "castv2" (its Server), and the receiver's side of the connection,
// heartbeat, receiver and media channels written here. The media is real:
// a LOAD plays only once ffprobe reads its contentId (through the sender's
// proxy), and the position advances with the wall clock while playing.
//
//   node receiver.js --host 127.0.0.x --cert FILE --key FILE [flags]
//
// Prints "listening <port>" once it accepts connections and can read their
// records, then one line per record it receives ("recv <namespace> <type>")
// and a few events.
// Flags:
//   --launch-error        LAUNCH is answered by LAUNCH_ERROR (reason CANCELLED, errorCode 5)
//   --screen-saver-first  LAUNCH is first answered by a status with only the backdrop application
//   --load-failed-first   the first LOAD is answered by LOAD_FAILED
//   --stale-idle-error    before a LOAD's answer, an IDLE/ERROR of an older media session arrives
//   --silent              heartbeat PINGs are never answered and no PING is sent
'use strict';

const { execFile } = require('child_process');
const fs = require('fs');
const Server = require('castv2').Server;
// The package's record codec: it reads its message definitions from disk
// after it is first required, and a record parsed before they are there
// throws inside the server's reader, which ends this process.
const records = require('castv2/lib/proto').CastMessage;

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const flag = (name) => args.includes(name);

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
};
const MEDIA_APP = 'CC1AD845';
const BACKDROP_APP = 'E8C28D3C';
const TRANSPORT = 'web-7';
const SESSION = 'f3c2a1d0-tavro-test';

const say = (line) => process.stdout.write(line + '\n');

let loadsSeen = 0;
let nextMediaSessionId = 1;
let appRunning = false;
let volume = { level: 0.5, muted: false };
// The current media: { id, contentId, contentType, duration, state, idleReason, base, since }
let media = null;

function position() {
  if (!media) return 0;
  let t = media.base;
  if (media.state === 'PLAYING') t += (Date.now() - media.since) / 1000;
  if (media.duration !== null && t >= media.duration) {
    t = media.duration;
    if (media.state === 'PLAYING') {
      media.state = 'IDLE';
      media.idleReason = 'FINISHED';
      media.base = t;
    }
  }
  return t;
}

function setState(state) {
  media.base = position();
  media.since = Date.now();
  media.state = state;
}

function receiverStatus(requestId, apps) {
  const status = { volume };
  status.applications = apps.map((appId) => ({
    appId,
    displayName: appId === MEDIA_APP ? 'Default Media Receiver' : 'Backdrop',
    sessionId: appId === MEDIA_APP ? SESSION : 'backdrop-session',
    transportId: appId === MEDIA_APP ? TRANSPORT : 'backdrop-transport',
    namespaces: [{ name: NS.media }],
  }));
  return { type: 'RECEIVER_STATUS', requestId, status };
}

function mediaStatus(requestId) {
  const entries = [];
  if (media) {
    const t = position();
    const entry = {
      mediaSessionId: media.id,
      playbackRate: 1,
      playerState: media.state,
      currentTime: t,
      supportedMediaCommands: 15,
      volume,
      currentItemId: media.id,
      items: [{ itemId: media.id }],
      media: { contentId: media.contentId, contentType: media.contentType, streamType: 'BUFFERED',
               duration: media.duration },
    };
    if (media.state === 'IDLE') entry.idleReason = media.idleReason;
    entries.push(entry);
  }
  return { type: 'MEDIA_STATUS', requestId, status: entries };
}

function probeDuration(url, done) {
  execFile('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=nw=1:nk=1', url],
    { timeout: 20000 }, (error, stdout) => {
      if (error) return done(null);
      const seconds = parseFloat(String(stdout).trim().split('\n')[0]);
      done(Number.isFinite(seconds) ? seconds : null, true);
    });
}

const server = new Server({ cert: fs.readFileSync(option('--cert')), key: fs.readFileSync(option('--key')) });

server.on('message', (client, source, destination, namespace, data) => {
  let payload;
  try {
    payload = JSON.parse(data);
  } catch (e) {
    say('recv ' + namespace + ' (not JSON)');
    return;
  }
  say('recv ' + namespace + ' ' + payload.type);
  const send = (ns, message, from = destination) => {
    if (server.clients[client]) server.send(client, from, source, ns, JSON.stringify(message));
  };

  if (namespace === NS.heartbeat) {
    if (payload.type === 'PING' && !flag('--silent')) send(NS.heartbeat, { type: 'PONG' });
    return;
  }
  if (namespace === NS.receiver) {
    const requestId = payload.requestId;
    if (payload.type === 'LAUNCH') {
      if (flag('--launch-error')) {
        send(NS.receiver, { type: 'LAUNCH_ERROR', requestId, reason: 'CANCELLED', errorCode: 5 });
        return;
      }
      appRunning = true;
      if (flag('--screen-saver-first')) {
        send(NS.receiver, receiverStatus(0, [BACKDROP_APP]));
        setTimeout(() => send(NS.receiver, receiverStatus(requestId, [MEDIA_APP])), 300);
      } else {
        send(NS.receiver, receiverStatus(requestId, [MEDIA_APP]));
      }
    } else if (payload.type === 'GET_STATUS') {
      send(NS.receiver, receiverStatus(requestId, appRunning ? [MEDIA_APP] : []));
    } else if (payload.type === 'STOP') {
      appRunning = false;
      media = null;
      send(NS.receiver, receiverStatus(requestId, []));
    }
    return;
  }
  if (namespace !== NS.media || destination !== TRANSPORT) return;

  const requestId = payload.requestId;
  switch (payload.type) {
    case 'LOAD': {
      loadsSeen += 1;
      const contentId = payload.media && payload.media.contentId;
      const contentType = payload.media && payload.media.contentType;
      say('load ' + contentType + ' ' + contentId);
      if (flag('--stale-idle-error') && media) {
        send(NS.media, { type: 'MEDIA_STATUS', requestId: 0, status: [{
          mediaSessionId: media.id, playerState: 'IDLE', idleReason: 'ERROR', currentTime: 0 }] });
      }
      if (flag('--load-failed-first') && loadsSeen === 1) {
        media = { id: nextMediaSessionId++, contentId, contentType, duration: null, state: 'IDLE',
                  idleReason: 'ERROR', base: 0, since: Date.now() };
        send(NS.media, { type: 'LOAD_FAILED', requestId, reason: 'LOAD_FAILED', detailedErrorCode: 104 });
        return;
      }
      probeDuration(contentId, (duration, readable) => {
        if (!readable) {
          say('unreadable ' + contentId);
          send(NS.media, { type: 'LOAD_FAILED', requestId });
          return;
        }
        const start = typeof payload.currentTime === 'number' ? payload.currentTime : 0;
        media = { id: nextMediaSessionId++, contentId, contentType, duration, state: 'PLAYING',
                  idleReason: null, base: start, since: Date.now() };
        say('playing ' + media.id + ' duration ' + duration);
        send(NS.media, mediaStatus(requestId));
      });
      return;
    }
    case 'GET_STATUS':
      send(NS.media, mediaStatus(requestId));
      return;
    case 'PLAY':
    case 'PAUSE':
      if (media && media.state !== 'IDLE') setState(payload.type === 'PLAY' ? 'PLAYING' : 'PAUSED');
      send(NS.media, mediaStatus(requestId));
      return;
    case 'SEEK':
      if (media) {
        media.base = typeof payload.currentTime === 'number' ? payload.currentTime : position();
        media.since = Date.now();
        say('seek ' + media.base);
      }
      send(NS.media, mediaStatus(requestId));
      return;
    case 'STOP':
      if (media) {
        setState('IDLE');
        media.idleReason = 'CANCELLED';
      }
      send(NS.media, mediaStatus(requestId));
      return;
    default:
      send(NS.media, mediaStatus(requestId));
  }
});

// Calls `then` once the record codec has its message definitions (on a busy
// machine that can be after the socket would listen).
function whenRecordsReadable(then) {
  try {
    records.serialize({ protocolVersion: 0, sourceId: '', destinationId: '', namespace: '', payloadType: 0,
                        payloadUtf8: '' });
  } catch (e) {
    if (e.message !== 'extension not loaded yet') throw e;
    setTimeout(() => whenRecordsReadable(then), 5);
    return;
  }
  then();
}

whenRecordsReadable(() => {
  server.listen(Number(option('--port', '0')), option('--host', '127.0.0.1'), () => {
    say('listening ' + server.server.address().port);
  });
});
