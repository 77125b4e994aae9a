/*
 * Runs a child to its end with its output going to anonymous in-memory files instead of pipes. The
 * input is written in full before the start and the output is read only after the wait, so no
 * reader has to run alongside and the child cannot stall on a full pipe. Both outputs are kept
 * whole, with no cap.
 */
#include "platform/captured_in_files.h"

#include "platform/folder.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    Result<Fd> anonymous_file(char const* name)
    {
        Fd file(::memfd_create(name, MFD_CLOEXEC));
        if (!file)
            return fail(fmt::format("could not make a file for the output of a child: {}", system_error_text(errno)));
        return file;
    }

    // The whole of `bytes` in `file`, read again from its start.
    Result<void> fill(Fd const& file, std::string_view bytes)
    {
        if (auto written = write_all(file, bytes); !written)
            return fail(fmt::format("could not write the input of a child: {}", written.error().text));
        // Writing left the offset at the end; a child sharing it would see end of file at once.
        if (::lseek(file.get(), 0, SEEK_SET) != 0)
            return fail(fmt::format("could not write the input of a child: {}", system_error_text(errno)));
        return {};
    }

    // Reads at explicit offsets, because the child's writes may have moved the shared one to the
    // end. Short reads are fine; only a count of zero ends the loop.
    Result<std::string> read_from_start(Fd const& file)
    {
        std::string text;
        char buffer[65536];
        for (off_t at = 0;;) {
            ssize_t count = ::pread(file.get(), buffer, sizeof buffer, at);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return fail(system_error_text(errno));
            if (count == 0)
                return text;
            text.append(buffer, std::size_t(count));
            at += count;
        }
    }

}

Result<Captured> run_capture_in_files(SpawnSpec spec, std::string_view input)
{
    // Declared outside the branch because the spec holds just the number: the descriptor must stay
    // open until the spawn.
    Fd fed;
    if (!input.empty()) {
        fed = TRY(anonymous_file("child-stdin"));
        TRY(fill(fed, input));
        spec.stdin_mode = Stdio::Fd;
        spec.stdin_fd = fed.get();
    }
    auto output = TRY(anonymous_file("child-stdout"));
    auto errors = TRY(anonymous_file("child-stderr"));
    spec.stdout_mode = Stdio::Fd;
    spec.stdout_fd = output.get();
    spec.stderr_mode = Stdio::Fd;
    spec.stderr_fd = errors.get();
    spec.merge_stderr_into_stdout = false;
    Child child = TRY(spawn(spec));
    child.close_stdin();
    Captured captured;
    // Waiting comes first so that everything the child itself wrote is there to read. A non-zero
    // exit code is returned as a result, not as an error.
    captured.exit_code = TRY(child.wait());
    captured.out = TRY(read_from_start(output));
    captured.err = TRY(read_from_start(errors));
    return captured;
}

}
