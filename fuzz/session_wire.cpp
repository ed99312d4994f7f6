// The messages between a session's owner and command.com: jobs, ends and
// the DOS_SESSION value. Any bytes: the reader refuses them, or what it
// read is written back as the same bytes (so no two packets read alike and
// nothing is dropped on the way). Any job and end built from the input, with
// paths and lines of any bytes: they come through writing and reading
// unchanged.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "platform/dosbox/wire.h"

namespace {

// The shift drops the eighth byte and leaves 56 bits, so the result runs from -2^54 to 3 * 2^54 -
// 1. Eight zero bytes give -2^54; a first byte of 0x40 followed by zeros gives 0.
long long number(fuzz::Input* in) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = n << 8 | in->byte();
    return (long long)(n >> 8) - (1LL << 54);  // both signs, within what a packet carries
}

void build_job(fuzz::Input* in, dosbox::SessionSetup* setup, dosbox::Job* job) {
    setup->dosbox = in->text(30, 0);
    setup->bwrap = in->text(30, 0);
    setup->temp = in->text(30, 0);
    setup->test = host::TestCut(in->byte() % 3);
    setup->own_letter = char('A' + in->byte() % 25);
    int mounts = in->byte() % 5;
    for (int i = 0; i < mounts; ++i) {
        dosbox::SessionMount m;
        m.letter = char('A' + in->byte() % 25);
        m.source = in->text(30, 0);
        m.write_protected = in->byte() % 2;
        m.copy_each_job = in->byte() % 2;
        m.seen = in->text(20, 0);
        int roots = in->byte() % 4;
        for (int k = 0; k < roots; ++k) m.roots.push_back(in->text(30, 0));
        setup->mounts.push_back(m);
    }
    job->deadline = number(in);
    int lines = in->byte() % 8;
    for (int i = 0; i < lines; ++i) job->lines.push_back(in->text(60, 0));
}

void build_end(fuzz::Input* in, dosbox::JobEnd* end) {
    end->how = dosbox::JobEnd::How(in->byte() % 6);
    end->signal = in->byte() % 65;
    end->started = in->byte() % 2;
    end->recorder = in->byte() % 2;
    end->error = in->text(40, 0);
    int notes = in->byte() % 4;
    for (int i = 0; i < notes; ++i) end->notes.push_back(in->text(40, 0));
    end->code = int(in->byte() % 258) - 1;
    end->missing = in->byte() % 2;
    // Stand-ins for the descriptors: the packet only says which come beside it.
    end->output_fd = in->byte() % 2 ? 100 : -1;
    end->output_error = in->text(20, 0);
    end->dates_fd = in->byte() % 2 ? 101 : -1;
    end->dates_error = in->text(20, 0);
    end->date_log = in->text(40, 0);
    end->own_full = in->byte() % 2;
}

// The stand-ins a packet names, as read_end would be given them.
std::vector<int> stand_ins(const std::string& packet) {
    std::vector<int> none, one = {100}, two = {100, 101};
    dosbox::JobEnd end;
    if (dosbox::read_end(packet, none, &end)) return none;
    return dosbox::read_end(packet, one, &end) ? one : two;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    int mode = in.byte() % 5;
    std::string rest(reinterpret_cast<const char*>(data) + in.pos, size - in.pos);
    if (mode == 0) {
        dosbox::SessionSetup setup;
        dosbox::Job job;
        if (dosbox::read_job(rest, &setup, &job))
            FUZZ_CHECK(dosbox::job_packet(setup, job) == rest, "a job read back differs: " + rest);
    } else if (mode == 1) {
        dosbox::JobEnd end;
        if (dosbox::read_end(rest, stand_ins(rest), &end))
            FUZZ_CHECK(dosbox::end_packet(end) == rest, "an end read back differs: " + rest);
    } else if (mode == 2) {
        dosbox::SessionSetup setup, setup_again;
        dosbox::Job job, job_again;
        build_job(&in, &setup, &job);
        std::string packet = dosbox::job_packet(setup, job);
        FUZZ_CHECK(dosbox::read_job(packet, &setup_again, &job_again), "a job written is refused: " + packet);
        FUZZ_CHECK(dosbox::session_key(setup_again) == dosbox::session_key(setup) &&
                       job_again.deadline == job.deadline && job_again.lines == job.lines,
                   "a job changed on its way: " + packet);
    } else if (mode == 4) {
        // DOS_SESSION: refused, or written back as the same bytes.
        int fd = -1;
        if (dosbox::read_session_variable(rest, &fd))
            FUZZ_CHECK(fd > 2 && dosbox::session_variable(fd) == rest, "a DOS_SESSION read back differs: " + rest);
    } else {
        dosbox::JobEnd end, again;
        build_end(&in, &end);
        std::string packet = dosbox::end_packet(end);
        FUZZ_CHECK(dosbox::read_end(packet, dosbox::result_fds(end), &again), "an end written is refused: " + packet);
        FUZZ_CHECK(dosbox::end_packet(again) == packet && again.notes == end.notes && again.date_log == end.date_log &&
                       again.output_fd == end.output_fd && again.dates_fd == end.dates_fd,
                   "an end changed on its way: " + packet);
    }
    return 0;
}
