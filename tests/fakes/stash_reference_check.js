#!/usr/bin/env node
// The reference GraphQL implementation (npm "graphql", installed in
// build/npm-tools) checking documents for the Stash fake (fake_stash_schema.h).
//
// The first line on stdin is the schema's SDL as a JSON text; every line after
// it is {"query": text, "variables": object}, answered by one line on stdout:
// {"problem": the first refusal's message, or null}. A refusal is a syntax
// error, a validation error or a variable value the schema cannot coerce,
// as a server running graphql-js refuses them before running anything.
// Exits when stdin closes.
const path = require('path');
const readline = require('readline');

const graphql = require(path.join(process.env.TAVRO_SOURCE_DIR || path.join(__dirname, '..', '..'),
                                  'build', 'npm-tools', 'node_modules', 'graphql'));

let schema = null;
const lines = readline.createInterface({ input: process.stdin, terminal: false });

function problemOf(query, variables) {
  let document;
  try {
    document = graphql.parse(query);
  } catch (e) {
    return e.message;
  }
  const errors = graphql.validate(schema, document);
  if (errors.length) return errors[0].message;
  const operation = document.definitions.find((d) => d.kind === graphql.Kind.OPERATION_DEFINITION);
  if (!operation) return null;
  const coerced = graphql.getVariableValues(schema, operation.variableDefinitions || [], variables || {});
  return coerced.errors && coerced.errors.length ? coerced.errors[0].message : null;
}

lines.on('line', (line) => {
  if (!schema) {
    schema = graphql.buildSchema(JSON.parse(line));
    process.stdout.write(JSON.stringify({ ready: true }) + '\n');
    return;
  }
  let problem;
  try {
    const { query, variables } = JSON.parse(line);
    problem = problemOf(query, variables);
  } catch (e) {
    problem = 'The reference check failed: ' + e.message;
  }
  process.stdout.write(JSON.stringify({ problem }) + '\n');
});
