// The end of a whole run of the test block: the loop writes its rows through
// the result writer, the terminal section writes the final one, corvsimClose
// closes the file with the actual end time and writes the final states.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "acorvsim.h"
#include "amat.h"
#include "atraj.h"
#include "ending_process.h"
#include "kxconsole.h"
#include "kxend.h"
#include "kxresult.h"
#include "loop_support.h"
#include "mess_test_support.h"

namespace kxtest {
namespace {

// Drives the kernel from its first step to a closed result file, then reads the files back.
// simulate() prepares the block, opens kxres.mat and alternates one step with one row until a step
// reports a status other than 0. It leaves the file open, so each test ends the run in its own
// way: the terminal section followed by kx_res_close2, corvsimClose, or a SIGTERM raised inside
// the loop. The rows are read back after that, when the file is complete.
class RunToTheEnd : public LoopRun {
protected:
    // Runs the test block over 0 .. 1 with LSODAR, writing rows as the
    // standalone program does; returns the loop's last status.
    int simulate(int lres, double stop = 1.0, int termAfterRows = -1)
    {
        // Method 4 is LSODAR, and the spacing of 0.25 puts the second row at T = 0.25. Setup and
        // write failures return 100 + status, 200 or 300, apart from the 1 of a completed run, so
        // a failed assertion names the stage.
        int status = prepare(4, 0.0, stop, 0.25, [&](ThreadCorvsimSimulator* s) {
            s->lres = lres, s->lprec = 1, s->lform = 1, s->lx = s->ly = 1;
        });
        if (status != 0) return 100 + status;
        if (kx_res_init("kxres.mat", 0) != 0) return 200;
        const int start = 0;
        aadsbl_(&start);
        block->initialized = 1;
        for (int k = 0; k < 1000; ++k) {
            aadsbs_(&status);
            // Leaving before the write means that the call which ends the run adds no row here;
            // the final row is left to the terminal section.
            if (status != 0) break;
            if (kx_res_write() != 0) return 300;
            // k + 1 counts the rows written so far, so 2 raises the signal after the second row,
            // and the default -1 matches no pass. raise() returns only after a handler has run, so
            // the signal falls between two steps.
            if (k + 1 == termAfterRows) std::raise(SIGTERM);
        }
        aadsbl_(&status);
        return status;
    }
    OwnDirectory here;
};

TEST_F(RunToTheEnd, OnlyTheTerminalSectionWritesWithLres2)
{
    ASSERT_EQ(simulate(2), 1) << allPrinted();
    int terminal = 1;
    // Drops the loop's log, so the text found below must come from the terminal section.
    printed().clear();
    evaluateTerminalSection(&terminal, 5);
    EXPECT_EQ(terminal, 1);
    EXPECT_EQ(block->lres, 2);
    EXPECT_NE(allPrinted().find("Calling terminal section\n"), std::string::npos);
    kx_res_close2(1, block->T);
    AtrajObject* t = atrajRead("kxres.mat", 1);
    ASSERT_NE(t, nullptr) << amatError;
    // The loop's kx_res_write calls returned 0 but stored nothing: the single row is the terminal
    // one, at time 1.
    ASSERT_EQ(t->data[1].nrow, 1);
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 0, 0), 1.0);
    atrajDelAll(t);
}

TEST_F(RunToTheEnd, CloseWritesFinalStatesAndTheEndTime)
{
    ASSERT_EQ(simulate(1), 1) << allPrinted();
    // Taken before the close, which may add a final row; hence "at least" below.
    const int rows = block->nResultPoints;
    block->finalStateFile = "kxfinal.txt";
    AcorvsimRecord record;
    acorvsimInit(&record);
    record.StartTime = 0, record.StopTime = 1;
    const double x1 = reals(block->xBlock)[0];
    printed().clear();
    EXPECT_EQ(corvsimClose(1, 5, 0, nullptr, record), 1) << allPrinted();
    block->finalStateFile = nullptr;
    opened = false;  // closed by corvsimClose
    EXPECT_NE(allPrinted().find("Calling terminal section\n... \"kxfinal.txt\" creating (final states)\n"),
              std::string::npos)
        << allPrinted();
    EXPECT_EQ(readFile("status.").rfind("Finished\n", 0), 0u);
    AtrajObject* t = atrajRead("kxres.mat", 1);
    ASSERT_NE(t, nullptr) << amatError;
    EXPECT_GE(t->data[1].nrow, rows);
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, t->data[1].nrow - 1, 0), 1.0);
    atrajDelAll(t);
    AcorvsimRecord* final = acorvsimRead("kxfinal.txt", nullptr);
    ASSERT_NE(final, nullptr) << amatError;
    // The new run starts where this one ended and keeps its length: 1 + (1 - 0) = 2.
    EXPECT_EQ(final->StartTime, 1.0);
    EXPECT_EQ(final->StopTime, 2.0);
    bool found = false;
    for (int i = 0; i < final->ni; ++i)
        if (std::string(final->initialName[i]) == "x1") {
            found = true;
            EXPECT_EQ(final->initialData[i].value, x1);
            // Kind 3 marks a continuing value; parameters and inputs get 0.
            EXPECT_EQ(final->initialData[i].kind, 3);
        }
    EXPECT_TRUE(found);
    acorvsimDel(final);
    std::free(final);
}

// Writes straight to descriptor 2, without a buffer that could be lost when the process exits, so
// the expected pattern can match the text.
int toStderr(int, const char* text)
{
    if (text) {
        const ssize_t ignored = write(2, text, std::strlen(text));
        (void)ignored;
    }
    return 0;
}

TEST_F(RunToTheEnd, ATerminatingSignalClosesTheResultFile)
{
    EXPECT_ENDS(
        {
            block->messageCallback = toStderr;
            kxConsoleReset();
            kxConsoleEnable();
            simulate(1, 1.0, 2);
        },
        ::testing::ExitedWithCode(2),
        "Integration terminated before reaching \"StopTime\" at T = 0.25\n(.|\n)*\n\n\\S* "
        "terminated since signal 15 raised \\(= SIGTERM; kill <process-ID>\\).\n$");
    // Restores the default actions, so no handler set during this test stays active for later
    // ones.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    AtrajObject* t = atrajRead("kxres.mat", 1);
    ASSERT_NE(t, nullptr) << amatError;
    // complete up to the last row written before the signal
    ASSERT_EQ(t->data[1].nrow, 2);
    EXPECT_EQ(atrajGetDataRowColumn(t, 1, 1, 0), 0.25);
    atrajDelAll(t);
}

}  // namespace
}  // namespace kxtest
