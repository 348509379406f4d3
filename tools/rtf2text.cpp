// Prints what "Load RTF File" makes of files, or counts the hits "Go to Next"
// would step through in them.
//   rtf2text FILE... [-j N]
//   rtf2text --count TEXT [--match-case] [--whole-word] FILE... [-j N]
//   rtf2text --help | --version
//
// A file's text goes out as it is read (document/textstream.h): the text
// writer makes the lines the loaded document would show, so neither the file
// nor its document is ever whole in memory.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "components/errortext.h"
#include "document/loaderror.h"
#include "document/textstream.h"
#include "document/utf8encoder.h"
#include "search/documentsearch.h"
#include "search/searchpattern.h"

namespace {

constexpr char Usage[] = "usage: rtf2text FILE... [-j N]\n"
                         "       rtf2text --count TEXT [--match-case] [--whole-word] FILE... [-j N]\n"
                         "       rtf2text --help | --version\n";

constexpr char Help[] = "\n"
                        "Prints the text rtfsearch loads from each FILE, or with --count how many\n"
                        "times \"Go to Next\" would find TEXT in it (with several files, a line\n"
                        "COUNT<tab>FILE for each).\n"
                        "\n"
                        "  --count TEXT    count the hits of TEXT (case ignored unless --match-case)\n"
                        "  --match-case    only hits in the same upper and lower case\n"
                        "  --whole-word    only hits that are whole words\n"
                        "  -j N            read N files at a time; the output keeps their order\n"
                        "  --help          print this help and exit\n"
                        "  --version       print the version and exit\n"
                        "\n"
                        "Exit status:\n"
                        "  0  the text or the count of every FILE was printed\n"
                        "  1  a FILE could not be loaded (the reason on standard error); the\n"
                        "     others were still printed\n"
                        "  2  the command line cannot be used (this usage on standard error)\n";

// More files at a time than this gain nothing and cost memory.
constexpr int MostJobs = 64;

int usage()
{
    std::fputs(Usage, stderr);
    return 2;
}

// Where the files' output goes: standard output and error, each file's in
// the order of the command line however the files are read. The first
// unfinished file writes straight out; the others keep what they make until
// their turn, and wait once all of them together hold too much.
//
// It also hands out the files to read. The first unfinished file is always
// taken first, so it is always being read and those waiting for it go on.
// Once the files' sizes are known, the largest files are taken next: a file
// many times the others' size left to the end was read alone while the
// other cores had nothing left. The others' output waits for its turn, so
// with too much of it held the files are taken in their order again.
class OrderedOutput {
public:
    static constexpr size_t None = size_t(-1);

    explicit OrderedOutput(size_t files) : m_files(files) {}

    // The files' sizes, -1 for those that cannot be found.
    void setSizes(const std::vector<qint64>& sizes)
    {
        std::vector<size_t> largestFirst(sizes.size());
        for (size_t file = 0; file < largestFirst.size(); ++file)
            largestFirst[file] = file;
        std::stable_sort(largestFirst.begin(), largestFirst.end(),
                         [&sizes](size_t a, size_t b) { return sizes[a] > sizes[b]; });
        const std::lock_guard lock(m_mutex);
        m_largestFirst = std::move(largestFirst);
    }

    // The next file to read, or None once all are taken.
    size_t take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_head < m_files.size() && !m_files[m_head].taken)
            return takeFile(m_head);
        if (m_held < MostHeld / 2) {
            while (m_nextLargest < m_largestFirst.size() && m_files[m_largestFirst[m_nextLargest]].taken)
                ++m_nextLargest;
            if (m_nextLargest < m_largestFirst.size())
                return takeFile(m_largestFirst[m_nextLargest]);
        }
        while (m_next < m_files.size() && m_files[m_next].taken)
            ++m_next;
        return m_next < m_files.size() ? takeFile(m_next) : None;
    }

    void write(size_t file, FILE* stream, QByteArrayView bytes)
    {
        // What a file keeps for later is copied before the lock is taken.
        // The first unfinished file stays first until it finishes.
        QByteArray kept;
        if (file != m_head.load(std::memory_order_relaxed))
            kept = bytes.toByteArray();
        std::unique_lock lock(m_mutex);
        m_turn.wait(lock, [&] { return file == m_head || m_held < MostHeld; });
        if (file == m_head) {
            // Taken before the lock is let go: the writes go out in the
            // order they were let through.
            const std::lock_guard writing(m_writing);
            lock.unlock();
            put(stream, bytes);
            return;
        }
        m_held += size_t(kept.size());
        m_files[file].held.push_back({stream, std::move(kept)});
    }

    void finish(size_t file)
    {
        std::vector<std::pair<FILE*, QByteArray>> due;
        std::unique_lock lock(m_mutex);
        m_files[file].finished = true;
        size_t head = m_head;
        while (head < m_files.size() && m_files[head].finished) {
            if (++head == m_files.size())
                break;
            File& next = m_files[head];
            for (auto& held : next.held) {
                m_held -= size_t(held.second.size());
                due.push_back(std::move(held));
            }
            next.held.clear();
        }
        m_head = head;
        m_turn.notify_all();
        if (due.empty())
            return;
        // The other files go on while these are written out.
        const std::lock_guard writing(m_writing);
        lock.unlock();
        for (const auto& [stream, bytes] : due)
            put(stream, bytes);
    }

private:
    static constexpr size_t MostHeld = 32 << 20;

    struct File {
        std::vector<std::pair<FILE*, QByteArray>> held;
        bool taken = false;
        bool finished = false;
    };

    size_t takeFile(size_t file)
    {
        m_files[file].taken = true;
        return file;
    }

    static void put(FILE* stream, QByteArrayView bytes)
    {
        // What a file printed shows before its error, in a terminal too.
        if (stream == stderr)
            std::fflush(stdout);
        std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
    }

    std::mutex m_mutex;
    std::mutex m_writing;   // held while bytes go out, taken under m_mutex
    std::condition_variable m_turn;
    std::vector<File> m_files;
    std::atomic<size_t> m_head = 0;
    size_t m_held = 0;
    size_t m_next = 0;           // no file before this is left to take
    std::vector<size_t> m_largestFirst;
    size_t m_nextLargest = 0;    // nor of the largest before this
};

// The lines of one file, encoded into UTF-8 as they come, through a modest
// buffer. It starts small: a buffer as large as a big file's, allocated and
// freed for each of many small files, was mapped and unmapped for each, and
// an unmap stops the other threads' cores.
class Utf8Lines final : public TextOutput {
public:
    Utf8Lines(OrderedOutput& out, size_t file) : m_out(out), m_file(file) { allocate(SmallestSlice); }

    Form form() const override { return Form::Lines; }
    void lines(QStringView text) override
    {
        m_started = true;
        put(text, [this](QStringView piece, char* out) { return m_encoder.encode(piece, out); });
    }
    // Mapped as it is encoded: no second pass over the text for what a line
    // shows otherwise.
    void flowLines(QStringView text, QChar lineBreak) override
    {
        const char shownBreak = char(lineBreak.unicode());
        put(text, [this, shownBreak](QStringView piece, char* out) {
            char* const end = m_encoder.encodeLines(piece, out, shownBreak);
            m_started = m_started || end != out;
            return end;
        });
    }
    bool started() const { return m_started; }
    // The last line's end.
    void finish()
    {
        char* end = m_encoder.finish(m_buffer.get() + m_used);
        *end++ = '\n';
        m_used = size_t(end - m_buffer.get());
        flush();
    }

private:
    static constexpr size_t SmallestSlice = 16 << 10;

    template <class Encode>
    void put(QStringView text, Encode&& encode)
    {
        while (!text.isEmpty()) {
            const qsizetype room = qsizetype((m_capacity - m_used - Utf8Encoder::mostBytes(0)) / 3);
            QStringView piece = text.first(std::min(text.size(), room));
            // A CR and LF together are one break: never cut between them.
            if (piece.size() < text.size() && piece.back() == u'\r' && piece.size() > 1)
                piece.chop(1);
            m_used = size_t(encode(piece, m_buffer.get() + m_used) - m_buffer.get());
            text = text.sliced(piece.size());
            if (m_used >= m_slice) {
                flush();
                if (m_slice < LargestSlice)
                    allocate(m_slice * 4);
            }
        }
    }

    static constexpr size_t LargestSlice = 1 << 20;
    // What one piece may add past the slice before it is written out.
    static constexpr size_t Overflow = Utf8Encoder::mostBytes(4 << 10);

    void allocate(size_t slice)
    {
        m_slice = slice;
        m_capacity = slice + Overflow;
        m_buffer = std::make_unique_for_overwrite<char[]>(m_capacity);
    }
    void flush()
    {
        m_out.write(m_file, stdout, QByteArrayView(m_buffer.get(), qsizetype(m_used)));
        m_used = 0;
    }

    OrderedOutput& m_out;
    const size_t m_file;
    Utf8Encoder m_encoder;
    std::unique_ptr<char[]> m_buffer;
    size_t m_slice = 0;      // written out once it holds this much
    size_t m_capacity = 0;
    size_t m_used = 0;
    bool m_started = false;
};

// Counts hits paragraph by paragraph as "Go to Next" steps through them:
// each search starts after the hit before. A hit never runs across a
// paragraph, so paragraphs are searched many at a time, a paragraph mark
// between them, which the search takes for the end of a word as well.
class HitCount final : public TextOutput {
public:
    explicit HitCount(const SearchPattern& pattern) : m_pattern(pattern) {}

    Form form() const override { return Form::Paragraphs; }
    void paragraph(QStringView text) override
    {
        if (!m_pattern.isSearchable() || text.size() < m_pattern.length())
            return;
        if (!m_window.isEmpty())
            m_window.append(QChar::ParagraphSeparator);
        m_window.append(text);
        if (m_window.size() >= Window)
            count();
    }
    qint64 hits()
    {
        count();
        return m_hits;
    }

private:
    static constexpr qsizetype Window = 1 << 20;

    void count()
    {
        for (qsizetype from = 0; !m_window.isEmpty();) {
            const qsizetype hit = m_pattern.findIn(m_window, from, m_window.size());
            if (hit < 0)
                break;
            ++m_hits;
            from = hit + m_pattern.length();
        }
        m_window.clear();
    }

    const SearchPattern& m_pattern;
    QString m_window;
    qint64 m_hits = 0;
};

// The one place a file's load error is printed: its message, and on a
// second line what a load error tells of its cause.
void printLoadError(OrderedOutput& out, size_t file, const std::exception& error)
{
    QString message = withFullStop(QString::fromUtf8(error.what())) + u'\n';
    if (const auto* loadError = dynamic_cast<const LoadError*>(&error); loadError && !loadError->detail().empty())
        message += QString::fromUtf8(loadError->detail()) + u'\n';
    out.write(file, stderr, message.toUtf8());
}

// The files' sizes, found by every thread a few files at a time before it
// takes one to read. Found by the main thread alone while the others read,
// they were known some 9 ms into 1,000 small files on 15 cores of a busy
// machine, and the files taken in their order until then kept the 12 largest
// waiting until 24 ms; now 3 ms and 5.5 ms.
class FileSizes {
public:
    explicit FileSizes(const QStringList& paths) : m_paths(paths), m_sizes(size_t(paths.size())) {}

    // Finds sizes until none is left to find; true for the one call that
    // found the last of them, which may then take them.
    bool find()
    {
        const size_t files = m_sizes.size();
        for (;;) {
            const size_t first = m_next.fetch_add(Batch, std::memory_order_relaxed);
            if (first >= files)
                return false;
            const size_t end = std::min(first + Batch, files);
            for (size_t file = first; file < end; ++file) {
                struct stat info;
                const QByteArray path = QFile::encodeName(m_paths[qsizetype(file)]);
                m_sizes[file] = ::stat(path.constData(), &info) == 0 ? qint64(info.st_size) : -1;
            }
            // Each batch's sizes are seen by the call that finds the last.
            if (m_found.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == files)
                return true;
        }
    }
    // -1 for a file that cannot be found.
    const std::vector<qint64>& sizes() const { return m_sizes; }

private:
    static constexpr size_t Batch = 32;

    const QStringList& m_paths;
    std::vector<qint64> m_sizes;
    std::atomic<size_t> m_next = 0;
    std::atomic<size_t> m_found = 0;
};

struct Options {
    QStringList files;
    bool counting = false;
    QString needle;
    SearchOptions search;
    int jobs = 1;
};

// False when the file could not be loaded.
bool printFile(const Options& options, const SearchPattern& pattern, OrderedOutput& out, size_t file)
{
    const QString& path = options.files[qsizetype(file)];
    TextStreamOptions stream;
    // One file at a time gets a second core for the building.
    stream.buildAlongside = std::min<qsizetype>(options.jobs, options.files.size()) == 1;
    if (options.counting) {
        HitCount count(pattern);
        try {
            writeFileText(path, count, stream);
        } catch (const std::exception& error) {
            printLoadError(out, file, error);
            return false;
        }
        QString line = QString::number(count.hits());
        if (options.files.size() > 1)
            line += u'\t' + path;
        out.write(file, stdout, QString(line + u'\n').toUtf8());
        return true;
    }
    Utf8Lines lines(out, file);
    try {
        writeFileText(path, lines, stream);
    } catch (const std::exception& error) {
        // What was read before the error stays printed, ended as a line.
        if (lines.started())
            lines.finish();
        printLoadError(out, file, error);
        return false;
    }
    lines.finish();
    return true;
}

// False when the program ends here, with status.
bool parse(int argc, char** argv, Options& options, int& status)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            options.files.append(arg);
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help")) {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            status = 0;
            return false;
        } else if (arg == QLatin1String("--version")) {
            std::fputs("rtf2text " RTFSEARCH_VERSION "\n", stdout);
            status = 0;
            return false;
        } else if (arg == QLatin1String("--count") && i + 1 < argc) {
            options.counting = true;
            options.needle = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == QLatin1String("--match-case")) {
            options.search |= SearchOption::MatchCase;
        } else if (arg == QLatin1String("--whole-word")) {
            options.search |= SearchOption::WholeWord;
        } else if (arg.startsWith(QLatin1String("-j"))) {
            QString number = arg.mid(2);
            if (number.isEmpty() && i + 1 < argc)
                number = QString::fromLocal8Bit(argv[++i]);
            bool ok = false;
            options.jobs = number.toInt(&ok);
            if (!ok || options.jobs < 1) {
                status = usage();
                return false;
            }
        } else {
            status = usage();
            return false;
        }
    }
    if (options.files.isEmpty()) {
        status = usage();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The system's reasons in the user's language, as Qt applications give them.
    std::setlocale(LC_ALL, "");
    // Each thread's malloc arena reserves 64 MiB of address space; under an
    // address space limit that reservation fails, and glibc then maps every
    // allocation of the thread on its own, which made a 64 MB file take 80 s
    // instead of 1.4 s under 256 MiB. Under a limit, threads share one arena.
    if (struct rlimit limit; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
    // Each file read allocates and frees some megabytes. By default glibc
    // gives the top of a thread's heap back after each file and grows it
    // again for the next, and maps and unmaps each block past 128 KiB: every
    // one a change to the address space, which the other threads wait for
    // and an unmap interrupts them for. Of 1,000 small files on 15 cores that
    // was a third of the time. Memory is kept for the next file instead.
    mallopt(M_TOP_PAD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    Options options;
    int status = 0;
    if (!parse(argc, argv, options, status))
        return status;

    const SearchPattern pattern(options.needle, options.search);
    const size_t files = size_t(options.files.size());
    OrderedOutput out(files);
    std::atomic<bool> failed{false};
    const size_t jobs = std::min<size_t>({size_t(options.jobs), files, size_t(MostJobs)});
    FileSizes sizes(options.files);
    const bool largestFirst = jobs > 1 && jobs < files;
    auto work = [&] {
        if (largestFirst && sizes.find())
            out.setSizes(sizes.sizes());
        for (size_t file; (file = out.take()) != OrderedOutput::None;) {
            if (!printFile(options, pattern, out, file))
                failed = true;
            out.finish(file);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t j = 1; j < jobs; ++j)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    std::fflush(stdout);
    return failed ? 1 : 0;
}
