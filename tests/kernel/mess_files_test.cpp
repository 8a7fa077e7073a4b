// The message files, the shared-parameter file and the timer stubs.
#include <cstdio>
#include <string>

#include "amat.h"
#include "mess.h"
#include "mess_test_support.h"
#include "stored_matrices.h"
#include "ukxshare.h"
#include "ukxtimer.h"

using kxtest::OwnDirectory;
using kxtest::readFile;
using kxtest::writeText;

namespace {

// Checks how message files are consumed and written, how a run's end is reported, how a parameter
// record survives being written and read back, and what the timer calls return. The tests use bare
// relative names and reuse some of them, such as status. and kxshare.txt, so each needs a fresh
// place to work in. Most tests write a file, call the reader under test, then compare the return
// value, the text delivered and what is left on disk.
class MessageFiles : public kxtest::KernelBlockTest {
protected:
    // GoogleTest builds a new fixture object for every test, so this member is constructed and
    // destroyed once per test, after the base part is built and before it is torn down.
    OwnDirectory directory;
};

}  // namespace

TEST_F(MessageFiles, MessagesAreTakenOnce)
{
    // Prefilled so that the empty string checked below proves the call wrote the terminator even
    // though there was no message.
    char line[100] = "x";
    EXPECT_EQ(ReceiveMessage("stop.", line), 0);
    EXPECT_EQ(line[0], '\0');
    // A backup left behind by an earlier reader does not block the next message.
    writeText("stop.bak", "old");
    writeText("stop.", "now\nsecond line\n");
    // The first line comes back with its newline, and the whole file is used up: the second line
    // is dropped, as the 0 from the later call shows.
    EXPECT_EQ(ReceiveMessage("stop.", line), 1);
    EXPECT_EQ(std::string(line), "now\n");
    EXPECT_FALSE(kxtest::exists("stop."));
    EXPECT_FALSE(kxtest::exists("stop.bak"));
    EXPECT_EQ(ReceiveMessage("stop.", line), 0);
    // Only the first 99 characters of the first line are read.
    writeText("stop.", std::string(300, 'a'));
    // 99 characters and the terminator exactly fill the 100-byte buffer.
    EXPECT_EQ(ReceiveMessage("stop.", line), 1);
    EXPECT_EQ(std::string(line), std::string(99, 'a'));
}

TEST_F(MessageFiles, EveryLineReachesTheHandlers)
{
    // Static, so the lambdas can reach it without a capture; a lambda that captures would not
    // convert to a plain function pointer. It outlives the test body, hence the clear.
    static std::string seen;
    seen.clear();
    writeText("request.", "one\ntwo");
    auto handler = [](const char* text, double* a, double*, double*, double*) {
        seen += std::string("[") + text + (a ? "+" : "-") + "]";
    };
    auto lines = [](const char* text) { seen += std::string("<") + text + ">"; };
    double t = 0;
    EXPECT_EQ(ReceiveMessageAndHandleRequest("request.", &t, nullptr, nullptr, nullptr, handler,
                                             lines),
              1);
    // For each line the request handler runs before the line handler. The first piece keeps its
    // newline, while "two" ends at the end of the file and has none. The plus sign shows that the
    // pointer to t was passed through.
    EXPECT_EQ(seen, "[one\n+]<one\n>[two+]<two>");
    EXPECT_EQ(ReceiveMessageAndHandleRequest("request.", &t, nullptr, nullptr, nullptr, handler,
                                             lines),
              0);
    // A line longer than 1999 characters arrives in pieces.
    seen.clear();
    writeText("request.", std::string(2500, 'b'));
    // With a null request handler the line handler still gets every piece: 2500 characters arrive
    // as 1999 and then 501.
    ReceiveMessageAndHandleRequest("request.", nullptr, nullptr, nullptr, nullptr, nullptr,
                                   lines);
    EXPECT_EQ(seen, "<" + std::string(1999, 'b') + "><" + std::string(501, 'b') + ">");
}

TEST_F(MessageFiles, DeliveryReplacesTheFile)
{
    EXPECT_EQ(DeliverMessage("status.", "first"), 1);
    EXPECT_EQ(DeliverMessage("status.", "Finished\n"), 1);
    // Delivery adds a newline of its own, so text that already ends in one is followed by an empty
    // line. Nothing of "first" remains.
    EXPECT_EQ(readFile("status."), "Finished\n\n");
    EXPECT_EQ(DeliverMessage("no/such/dir/status.", "x"), 0);
}

TEST_F(MessageFiles, TheEndOfARunIsReported)
{
    const int ok = 1;
    const int failed = 0;
    // The flag is passed by address. A nonzero value writes success. and zero writes failure.;
    // both also overwrite status.
    EXPECT_EQ(terminating_(&ok), 1);
    EXPECT_EQ(readFile("success."), "Finished\n\n");
    EXPECT_EQ(readFile("status."), "Finished\n\n");
    EXPECT_EQ(terminating_(&failed), 1);
    EXPECT_EQ(readFile("failure."), "Failed\n\n");
    EXPECT_EQ(readFile("status."), "Failed\n\n");
    // The earlier files must go first, or the checks below could not show that an embedded run
    // writes nothing.
    std::remove("success.");
    std::remove("failure.");
    std::remove("status.");
    block->embedded = 1;
    EXPECT_EQ(terminating_(&ok), 0);
    EXPECT_FALSE(kxtest::exists("success."));
    EXPECT_FALSE(kxtest::exists("status."));
}

TEST_F(MessageFiles, TheSharedParameterFileRoundTrips)
{
    UkxShareRecord* r = ukxShareNew();
    ASSERT_NE(r, nullptr);
    // The first three counts add up to the length of param and param_names, here 2 + 1 + 1 = 4,
    // while nres gives the length of res_names.
    r->ndp = 2;
    r->nip = 1;
    r->nlp = 1;
    r->nres = 2;
    r->memkey = 2473;
    r->param_names = amatTextGen("p", 4);
    r->res_names = amatTextGen("r", 2);
    r->param = static_cast<double*>(std::malloc(4 * sizeof(double)));
    const double values[4] = {1.5, -2, 3, 1};
    for (int i = 0; i < 4; ++i) r->param[i] = values[i];
    ASSERT_EQ(ukxShareWrite("kxshare.txt", "shared parameters", r), 0) << kxtest::allPrinted();
    const std::string text = readFile("kxshare.txt");
    EXPECT_NE(text.find("\n#    Dimensions of vectors\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# memkey   key of shared memory"), std::string::npos) << text;
    // Each value is annotated with its name; the last parameter stands for the others here.
    EXPECT_NE(text.find("      # " + std::string(r->param_names[3])), std::string::npos) << text;
    EXPECT_NE(text.find("\n#    Names of result variables\n"), std::string::npos) << text;

    UkxShareRecord back;
    ASSERT_EQ(ukxShareRead("kxshare.txt", &back), 0) << kxtest::allPrinted();
    EXPECT_EQ(back.ndp, 2);
    EXPECT_EQ(back.nip, 1);
    EXPECT_EQ(back.nlp, 1);
    EXPECT_EQ(back.nres, 2);
    EXPECT_EQ(back.memkey, 2473);
    // Exact comparison works because 1.5, -2, 3 and 1 all have short, exact decimal and binary
    // forms.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back.param[i], values[i]);
        EXPECT_STREQ(back.param_names[i], r->param_names[i]);
    }
    EXPECT_STREQ(back.res_names[1], r->res_names[1]);
    // Releases what the record holds but not the record itself, which is why it can be used on
    // this stack object and why r needs its own free below.
    ukxShareDel(&back);
    EXPECT_EQ(back.param, nullptr);
    ukxShareDel(r);
    std::free(r);
}

TEST_F(MessageFiles, CountsMustMatchTheArrays)
{
    // dim says 2 + 1 + 0 parameters, the arrays hold 4.
    writeText("kxshare.txt",
              "#1\nchar Aclass(3,8)\nUkxShare\n1.0\ntest\n\n"
              "int dim(5,1)\n2\n1\n0\n1\n7\n\n"
              "char param_names(4,1)\na\nb\nc\nd\n\n"
              "double param(4,1)\n1\n2\n3\n4\n\n"
              "char res_names(1,1)\ny\n");
    UkxShareRecord r;
    EXPECT_EQ(ukxShareRead("kxshare.txt", &r), 1);
    // Checked before the next read, which may replace the error text.
    EXPECT_EQ(std::string(amatError),
              "Length of array \"param_names\" (= 4) on file \"kxshare.txt\"\ndoes not "
              "correspond to the required dimension = 3\n");
    EXPECT_NE(kxtest::allPrinted().find("Length of array"), std::string::npos);
    // The names had four entries in the file, yet the failed read leaves no array behind in this
    // field.
    EXPECT_EQ(r.param_names, nullptr);
    EXPECT_EQ(ukxShareRead("missing.txt", &r), 1);
    EXPECT_EQ(ukxShareRead("kxshare.txt", nullptr), 1);
}

// The parameter values are read as doubles whatever numbers the file
// stores; text where they belong is refused with the matrix's name. The
// dimensions, read as integers, take any numbers.
TEST_F(MessageFiles, SharedParametersAreTakenAsTheFileStoresThem)
{
    using kxtest::StoredMatrix;
    for (int type : {integerMatrix, realMatrix, doubleMatrix, charMatrix}) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(std::string(kxtest::typeName(type)) + (format ? ", binary" : ", text"));
            // For the char case dim is stored as real, so that the read gets past the dimensions
            // and fails at param, the matrix under test.
            const std::vector<StoredMatrix> matrices = {
                {"dim", type == charMatrix ? realMatrix : type, 5, 1, {2, 1, 0, 1, 2473}, {}},
                {"param_names", charMatrix, 3, 0, {}, {"a", "b", "c"}},
                {"param", type, 3, 1, {1.5, -2.25, 7}, {}},
                {"res_names", charMatrix, 1, 0, {}, {"y"}},
            };
            ASSERT_TRUE(kxtest::writeStored("kxshare.txt", format, "UkxShare", "1.0", matrices)) << amatError;
            UkxShareRecord r;
            // Emptied on each pass so that the text searched below comes from this read and not
            // from an earlier combination.
            kxtest::printed().clear();
            const int result = ukxShareRead("kxshare.txt", &r);
            if (type == charMatrix) {
                EXPECT_EQ(result, 1);
                const std::string text = kxtest::allPrinted();
                EXPECT_NE(text.find("Error when reading matrix \"param(3,"), std::string::npos) << text;
                EXPECT_NE(text.find("and not of type \"char\""), std::string::npos) << text;
                continue;
            }
            ASSERT_EQ(result, 0) << amatError;
            EXPECT_EQ(r.ndp + r.nip + r.nlp, 3);
            EXPECT_EQ(r.memkey, 2473);
            // The expectation goes through storedAs because the stored type can change the values:
            // an integer matrix cannot hold 1.5 or -2.25, while 7 is unaffected.
            EXPECT_EQ(std::vector<double>(r.param, r.param + 3), kxtest::storedAs(type, {1.5, -2.25, 7}));
            ukxShareDel(&r);
        }
    }
}

TEST_F(MessageFiles, TheTimerIsAStub)
{
    // Starts from an empty record, so that the message and the severity of the last entry belong
    // to the init call.
    kxtest::printed().clear();
    EXPECT_EQ(ukxTimerInit(1, 2.0, "x"), 1);
    EXPECT_NE(kxtest::allPrinted().find("The realtime-part of corvsim is not available for the "
                                        "machine\nwhere corvsim is running (i.e., grid=5 is not "
                                        "possible).\n"),
              std::string::npos)
        << kxtest::allPrinted();
    EXPECT_EQ(kxtest::printed().back().severity, 2);
    EXPECT_EQ(ukxTimerStart(), 1);
    EXPECT_EQ(ukxTimerRun(), 1);
    EXPECT_EQ(ukxTimerBegin(), 1);
    EXPECT_EQ(ukxTimerSetAction(), 1);
    EXPECT_EQ(ukxTimerSetParam(), 1);
    EXPECT_EQ(ukxTimerGetResult(), 1);
    // Unlike the calls above, which return 1, this one returns 0.
    EXPECT_EQ(ukxTimerStartCorvsim(), 0);
    ukxTimerClose();
}
