.pragma library

// The connection status colours shared by the cards and the diagram.
const online = "#12C68B"
const needsSignIn = "#E8722C"

function statusColour(word, tertiary) {
    if (word === "online") return online
    if (word === "needsSignIn") return needsSignIn
    return tertiary
}
