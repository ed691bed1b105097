// Replays a fuzz target's corpus without libFuzzer: every file of the folders
// (or the files) named on the command line goes through LLVMFuzzerTestOneInput
// once. A broken invariant aborts, which fails the ctest test that runs this.
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

QStringList inputsOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir()) return {path};
    QStringList files;
    const QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) files << dir.filePath(name);
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER-OR-FILE...\n", argv[0]);
        return 2;
    }
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QStringList files = inputsOf(QString::fromLocal8Bit(argv[i]));
        for (const QString& fileName : files) {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(fileName));
                return 1;
            }
            const QByteArray input = file.readAll();
            // Named before the run: an abort then points at its input.
            std::fprintf(stderr, "replay %s\n", qPrintable(fileName));
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                   static_cast<std::size_t>(input.size()));
            ++replayed;
        }
    }
    if (replayed == 0) {
        // An empty or missing corpus would pass without checking anything.
        std::fprintf(stderr, "no input found\n");
        return 1;
    }
    std::printf("%d inputs replayed\n", replayed);
    return 0;
}
