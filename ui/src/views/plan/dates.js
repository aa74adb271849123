// Calendar dates as the store writes them: "YYYY-MM-DD", zero padded, so that text order is
// date order.

function pad(n, width) {
  return String(n).padStart(width, '0')
}

// The user's own calendar date (the machine's time zone), the same "today" by which the
// store, the sampling view and the reminder decide what is due.
export function localToday(now = new Date()) {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1, 2)}-${pad(now.getDate(), 2)}`
}
