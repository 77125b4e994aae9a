// The wide plus of the classic layout's "＋ New" buttons. The sign itself stays in the text (what a
// screen reader and a search read); no font of a plain Linux desktop has it, so an ordinary plus is
// drawn in its place instead of the missing-glyph box.
export function Plus() {
  return <span className="cl-plus">＋</span>;
}
