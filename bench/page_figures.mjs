// How the page benchmarks state a series of timings: its median and every value, in milliseconds.
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
export const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;
