.pragma library

// The height of one sidebar row: the collapsible rail's 48 × 48 tile, or the
// list's 44-high line.
function rowHeight(rail) {
    return rail ? 48 : 44
}
