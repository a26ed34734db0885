#!/usr/bin/env node
// Validates every generated own-server document against player/graphql/schema.graphql
// with the reference GraphQL implementation (npm "graphql", installed in build/npm-tools).
//
// usage: validate_graphql.js SCHEMA DOCUMENTS_JSON
// Exit 0 when all are valid, 1 on the first invalid ones (all listed), 77 when the
// validator is not installed.
const fs = require('fs');
const path = require('path');

let graphql;
try {
  graphql = require(path.join(__dirname, '..', 'build', 'npm-tools', 'node_modules', 'graphql'));
} catch (e) {
  const reason = 'graphql is not installed in build/npm-tools (./scripts/install_npm_tools)';
  console.log(reason + '; skipping');
  // Noted for ./check, which names the tests skipped for a missing tool.
  const folder = process.env.TAVRO_MISSING_TOOL_DIR;
  if (folder) fs.appendFileSync(path.join(folder, 'validate_graphql.js'), 'validate_graphql.js: ' + reason + '\n');
  process.exit(77);
}

const [schemaPath, documentsPath] = process.argv.slice(2);
const schema = graphql.buildSchema(fs.readFileSync(schemaPath, 'utf8'));
const documents = JSON.parse(fs.readFileSync(documentsPath, 'utf8'));
let failures = 0;
for (const [name, text] of Object.entries(documents)) {
  let errors;
  try {
    errors = graphql.validate(schema, graphql.parse(text));
  } catch (e) {
    errors = [e];
  }
  for (const error of errors) {
    console.log(`${name}: ${error.message}`);
    failures += 1;
  }
}
console.log(`${Object.keys(documents).length} documents, ${failures} problems`);
process.exit(failures ? 1 : 0);
