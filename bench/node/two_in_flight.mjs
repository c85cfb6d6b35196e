// Runs `one(file)` over `files` with two files in flight, as Orveth's
// benchmarks run two workers; resolves to the wall time in seconds.
export async function twoInFlight(files, one) {
  const start = process.hrtime.bigint();
  let next = 0;
  async function worker() {
    while (next < files.length) await one(files[next++]);
  }
  await Promise.all([worker(), worker()]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}
