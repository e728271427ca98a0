#include <gtest/gtest.h>

#include <unistd.h>

extern int childFailurePipe;

// In a scenario's child process, sends every failed expectation to the test
// process, which reports it.
class ChildFailureForwarder : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (childFailurePipe < 0 || !result.failed())
            return;
        std::string text = std::string(result.file_name() ? result.file_name() : "?") + ":"
            + std::to_string(result.line_number()) + ": " + result.message() + '\x1e';
        if (write(childFailurePipe, text.data(), text.size()) < 0)
            _exit(2);
    }
};

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ChildFailureForwarder);
    return RUN_ALL_TESTS();
}
