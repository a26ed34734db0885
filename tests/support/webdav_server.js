// Serves a folder over WebDAV with the npm package webdav-server, on
// loopback, for the tests: node webdav_server.js <folder> <port> <user> <password>
'use strict';
const path = require('path');
const modules = process.env.TAVRO_NPM_TOOLS + '/node_modules/';
const webdav = require(modules + 'webdav-server').v2;

const [folder, port, user, password] = process.argv.slice(2);
const users = new webdav.SimpleUserManager();
const owner = users.addUser(user, password, false);
const privileges = new webdav.SimplePathPrivilegeManager();
privileges.setRights(owner, '/', ['all']);
const server = new webdav.WebDAVServer({
  hostname: '127.0.0.1',
  port: Number(port),
  httpAuthentication: new webdav.HTTPBasicAuthentication(users, 'tavro'),
  privilegeManager: privileges,
  rootFileSystem: new webdav.PhysicalFileSystem(path.resolve(folder)),
});
server.start(() => console.log('listening on ' + port));
