import { describe, expect, it } from "vitest";
import { HIDDEN_NOTICE, isSecretName, MASK, redactSecrets, revealHidden, revealHiddenDeep, withHiddenNotice } from "./redact.js";

const M = MASK;
const KEY_BODY = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\nMzEfYyjiWA4R4/M2bS1GB4t7NXp98C3S";

describe("redactSecrets", () => {
  it.each([
    ["long option with =", "tool --api-key=abc123 run", `tool --api-key=${M} run`],
    ["long option followed by another option", "tool --api-key --verbose", "tool --api-key --verbose"],
    ["long option with a word part", "deploy --db-password 'p w' now", `deploy --db-password ${M} now`],
    ["URL password", "git clone https://alice:s3cr3t@example.com/r.git", `git clone https://alice:${M}@example.com/r.git`],
    ["URL token", "https://ghtoken1234567890abcd@github.com/x", `https://${M}@github.com/x`],
    ["query parameter", "curl 'https://x.example/a?v=1&sig=abc&b=2'", `curl 'https://x.example/a?v=1&sig=${M}&b=2'`],
    ["signed URL", "https://s3.example/o?X-Amz-Signature=deadbeef#f", `https://s3.example/o?X-Amz-Signature=${M}#f`],
    ["connection string", "DefaultEndpointsProtocol=https;AccountKey=abc+/=;EndpointSuffix=x", `DefaultEndpointsProtocol=https;AccountKey=${M};EndpointSuffix=x`],
    ["cookie", "Cookie: session=abc; other=1", `Cookie: ${M}`],
    ["key header", "-H 'X-Api-Key: abcdef'", `-H 'X-Api-Key: ${M}'`],
    ["authorization header", "Authorization: Bearer abc.def", `Authorization: Bearer ${M}`],
    ["bare bearer", "token is Bearer abc123xyz", `token is Bearer ${M}`],
    ["bearer word in prose", "the Bearer always", "the Bearer always"],
    ["docker login", "echo \"$PW\" | docker login -u me --password-stdin", `echo ${M} | docker login -u me --password-stdin`],
    ["sshpass", "sshpass -p hunter2 ssh host", `sshpass -p ${M} ssh host`],
    ["redis", "redis-cli -h h -a s3cret ping", `redis-cli -h h -a ${M} ping`],
    ["mysql", "mysql -u root -phunter2 db", `mysql -u root -p${M} db`],
    ["curl user", "curl -u alice:hunter2 https://x", `curl -u alice:${M} https://x`],
    ["curl user with port", "proxy -u host:8080 run", "proxy -u host:8080 run"],
    ["aws configure", "aws configure set aws_secret_access_key abcDEF", `aws configure set aws_secret_access_key ${M}`],
    ["netrc", "machine api.x login me password pw1", `machine api.x login me password ${M}`],
    ["gh secret", "gh secret set TOKEN -b xyz", `gh secret set TOKEN -b ${M}`],
    ["DB_PASSWORD pair", "DB_PASSWORD=anything", `DB_PASSWORD=${M}`],
    ["PASSWORD_POLICY pair", "PASSWORD_POLICY=strict", "PASSWORD_POLICY=strict"],
    ["primary_key pair", "primary_key = id", "primary_key = id"],
    ["MAX_KEY pair", "MAX_KEY=10", "MAX_KEY=10"],
    ["SIGNING_KEY pair", "SIGNING_KEY=abc", `SIGNING_KEY=${M}`],
    ["typed field", "password: string", "password: string"],
    ["quoted JSON pair", '{"token": "abc", "user": "u"}', `{"token": "${M}", "user": "u"}`],
    ["chained pair", "env=API_TOKEN=abc", `env=API_TOKEN=${M}`],
    ["variable reference", "PASSWORD=$DB_PASS", "PASSWORD=$DB_PASS"],
    ["function call", "secret = getSecret()", "secret = getSecret()"],
    ["PWD", "PWD=/home/u", "PWD=/home/u"],
    ["service key", "key vmr_AbC123def456 set", `key ${M} set`],
    ["service key with lower-case tail", "see sk_abcdefghijkl here", "see sk_abcdefghijkl here"],
    ["GitHub token", "ghp_1234567890abcdefABCDEF", M],
    ["Stripe live key", "sk_live_abcdefghijkl", M],
    ["AWS key id", "id AKIAIOSFODNN7EXAMPLE end", `id ${M} end`],
    ["JWT", "t=eyJhbGciOiJI.eyJzdWIi.sig-part_1", `t=${M}`],
    ["plain text", "nothing to see here: just words", "nothing to see here: just words"],
    ["URL password with a long scheme", "git+ssh://bob:pw1@host", `git+ssh://bob:${M}@host`],
    ["URL password, upper-case scheme", "HTTPS://bob:pw1@host", `HTTPS://bob:${M}@host`],
    ["two URLs on a line", "a https://u:p@h b http://v:q@i", `a https://u:${M}@h b http://v:${M}@i`],
    ["URL whose scheme is too long", "x".repeat(32) + "://bob:pw1@host", "x".repeat(32) + "://bob:pw1@host"],
    ["URL token after a URL password", "https://u:p@h/https://abcdefghijklmnopq@j", `https://u:${M}@h/https://${M}@j`],
    ["pair with a name of 64 characters", "SECRET_" + "A".repeat(57) + "=x", "SECRET_" + "A".repeat(57) + "=" + M],
    ["pair with a name of 65 characters", "SECRET_" + "A".repeat(58) + "=x", "SECRET_" + "A".repeat(58) + "=x"],
    ["pair in a quoted name", "'api_key' => 'abc'", `'api_key' => '${M}'`],
    ["user option after a pipe", "echo a | -u bob:pw", `echo a | -u bob:${M}`],
  ])("%s", (_, text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  it("turns a private key printed in full into one masked line", () => {
    const text = `before\n-----BEGIN RSA PRIVATE KEY-----\n${KEY_BODY}\n-----END RSA PRIVATE KEY-----\nafter`;
    expect(redactSecrets(text)).toBe(`before\n-----PRIVATE KEY ${M}-----\nafter`);
  });

  it("masks a key block cut off at the end of the text", () => {
    expect(redactSecrets(`x\n-----BEGIN PRIVATE KEY-----\n${KEY_BODY}`)).toBe(`x\n-----PRIVATE KEY ${M}-----`);
  });

  it("removes the base64 lines above an end marker whose beginning was cut off", () => {
    const tail = `${KEY_BODY}\n-----END OPENSSH PRIVATE KEY-----\n$ next`;
    expect(redactSecrets(tail)).toBe(`-----PRIVATE KEY ${M}-----\n$ next`);
    expect(redactSecrets("a key:\n-----END PRIVATE KEY-----")).toBe("a key:\n-----END PRIVATE KEY-----");
  });

  it("stays fast on a long text without secrets", () => {
    // An output tail of ordinary lines, plus one very long unbroken run.
    const text = "building /usr/lib/x.so:12 -> ok (3 files), see https://example.com/a?b=c\n".repeat(2000) + "x".repeat(50000);
    const start = performance.now();
    redactSecrets(text);
    expect(performance.now() - start).toBeLessThan(3000);
  });
});

describe("isSecretName", () => {
  it.each([
    ["DB_PASSWORD", true], ["PASSWORD_POLICY", false], ["password_b64", true], ["githubToken", true],
    ["client_secret", true], ["primary_key", false], ["cache_key", false], ["MAX_KEY", false], ["SIGNING_KEY", true],
    ["key", false], ["apiKey", true], ["privateKeyPath", true], ["STRIPE_KEY", true], ["sort_key", false],
    ["BASIC_AUTH", true], ["basic_auth", false], ["PWD", false], ["OLDPWD", false], ["pwd", true], ["credentials", true],
  ])("%s is %s", (name, secret) => {
    expect(isSecretName(name)).toBe(secret);
  });
});

describe("hidden characters", () => {
  it("shows a right-to-left override as its mark", () => {
    expect(revealHidden("rm \u202Etxt.exe")).toBe("rm ⟦U+202E⟧txt.exe");
    expect(revealHiddenDeep({ a: ["\u200B"], n: 1 })).toEqual({ a: ["⟦U+200B⟧"], n: 1 });
  });

  it("puts the notice first when a preview changed, and leaves a clean one as it was", () => {
    const record = { command: "ls \u202E", notices: ["other"] };
    expect(withHiddenNotice(record)).toEqual({ command: "ls ⟦U+202E⟧", notices: [HIDDEN_NOTICE, "other"] });
    const clean = { command: "ls", notices: [] };
    expect(withHiddenNotice(clean)).toBe(clean);
  });
});
