// Child processes of the reader test: each dies with this process (even when it is killed by
// SIGKILL), has a memory ceiling and a time limit, and its output is bounded.
import { spawn } from 'node:child_process';

export const EXIT = Object.freeze({
  MATCH: 0,       // every page matches
  MISMATCH: 1,    // a page differs (or the page counts differ)
  USAGE: 2,       // bad arguments or unreadable input files
  READER: 3,      // the reader cannot open or draw the package
  ENVIRONMENT: 4, // the browser, poppler or the machine failed
});

export class HarnessError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

const MAX_OUTPUT = 64 * 1024 * 1024;

// Runs `command args` with PR_SET_PDEATHSIG=SIGKILL and an address-space limit; resolves to its
// standard output, rejects with an ENVIRONMENT error on failure, time-out or oversized output.
export function runBounded(command, args, { timeoutMs = 60000, memoryBytes = 2 * 1024 ** 3 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn('setpriv', ['--pdeathsig', 'KILL', '--', 'prlimit', `--as=${memoryBytes}`, '--',
      command, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    let outSize = 0;
    let err = '';
    let failure = null;
    const timer = setTimeout(() => {
      failure = `${command} took longer than ${timeoutMs / 1000} s`;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.stdout.on('data', chunk => {
      outSize += chunk.length;
      if (outSize > MAX_OUTPUT) {
        failure = `${command} wrote more than ${MAX_OUTPUT} bytes`;
        child.kill('SIGKILL');
      } else {
        out.push(chunk);
      }
    });
    child.stderr.on('data', chunk => { if (err.length < 4096) err += chunk; });
    child.on('error', error => {
      clearTimeout(timer);
      reject(new HarnessError(EXIT.ENVIRONMENT, `cannot start ${command}: ${error.message}`));
    });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (failure) return reject(new HarnessError(EXIT.ENVIRONMENT, failure));
      if (code !== 0) {
        return reject(new HarnessError(EXIT.ENVIRONMENT,
          `${command} failed (${signal || `exit ${code}`}): ${err.trim().slice(0, 500)}`));
      }
      resolve(Buffer.concat(out));
    });
  });
}
