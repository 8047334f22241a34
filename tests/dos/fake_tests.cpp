// The in-memory machine keeps the DOS behaviours the POSIX layer has.
#include <gtest/gtest.h>

#include "dos/dos_fake.h"

namespace {

TEST(FakeDos, EmptyWriteTruncatesAtThePosition) {
    dos::FakeDos machine;
    auto h = machine.create("DATA.BIN");
    const uint8_t text[] = "0123456789";
    machine.write(h.value, text, 10);
    machine.seek(h.value, 7, dos::SeekFrom::start);
    EXPECT_EQ(machine.write(h.value, text, 0).value, 0);
    machine.close(h.value);
    EXPECT_EQ(machine.file("DATA.BIN").size(), 7u);
}

}  // namespace
