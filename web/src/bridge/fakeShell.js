// Test stand-in for the native shell: a window whose script-message handler answers like the real
// one (JSON text on success, a rejection with the error text on failure).
import { vi } from "vitest";

/**
 * @param {Record<string, (args: object) => unknown>} commands answers by command name; a thrown
 *   value becomes the rejection, a returned value is sent back as JSON text
 * @param {{label?: string}} [options]
 */
export function installFakeShell(commands = {}, options = {}) {
  const calls = [];
  const win = {
    webkit: {
      messageHandlers: {
        ostley: {
          postMessage: async (message) => {
            calls.push(message);
            const answer = commands[message.cmd];
            if (!answer) throw new Error("unknown command: " + message.cmd);
            const value = await answer(message.args);
            return value === undefined ? "" : JSON.stringify(value);
          },
        },
      },
    },
  };
  if (options.label !== undefined) win.__ostley_window = { label: options.label };
  vi.stubGlobal("window", win);
  return { win, calls };
}
