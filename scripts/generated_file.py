"""Writing generated sources so that builds stay incremental."""
import os


def write_if_changed(path, content):
    """Writes `content` to `path` (making its folder) unless the file already holds exactly that."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)
