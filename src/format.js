// The texts the page shows for sizes, savings and statuses.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes) {
  if (bytes === 0) return '0 B';
  // The whole part of log base 1024, found by comparison so exact powers never read one unit low.
  let i = 0;
  while (i < UNITS.length - 1 && bytes >= Math.pow(1024, i + 1)) i++;
  const value = bytes / Math.pow(1024, i);
  return value.toFixed(i === 0 ? 0 : 1) + ' ' + UNITS[i];
}

export function savingsClass(s) {
  if (s === null || s === undefined) return 'neutral';
  if (s > 0) return 'positive';
  if (s < 0) return 'negative';
  return 'neutral';
}

export function savingsText(s) {
  if (s === null || s === undefined) return '\u2014';
  return (s > 0 ? '-' : '+') + Math.abs(s).toFixed(1) + '%';
}

const STATUS_TEXT = {
  done: 'Done',
  processing: 'Processing...',
  error: 'Error',
  cancelled: 'Cancelled',
};

export function statusText(status) {
  return STATUS_TEXT[status] || 'Pending';
}

export function statusClass(status) {
  return STATUS_TEXT[status] ? status : status || 'pending';
}
