// The text of a failure as the user should read it: a command rejects with its error
// text (a string); anything else thrown along the way shows its message.
export function errorText(err) {
  if (typeof err === 'string') return err
  if (err && typeof err.message === 'string') return err.message
  return String(err)
}
