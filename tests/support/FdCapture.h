#pragma once
// Captures what this process writes to its standard output and error at the file-descriptor
// level (so also what C libraries print), from construction until Stop.

#include <string>

class CFdCapture
{
  public:
    CFdCapture();
    ~CFdCapture(); // stops if still capturing
    CFdCapture(const CFdCapture&) = delete;
    CFdCapture& operator=(const CFdCapture&) = delete;

    // Puts the real descriptors back and keeps what was written to each meanwhile.
    void Stop();
    [[nodiscard]] const std::string& GetOut() const { return m_strOut; }
    [[nodiscard]] const std::string& GetErr() const { return m_strErr; }

  private:
    struct CRedirect
    {
        int m_nFd = -1;
        int m_nSaved = -1;
        int m_nFile = -1;
    };

    static CRedirect Begin(int fd);
    static std::string End(CRedirect& redirect);

    CRedirect m_out;
    CRedirect m_err;
    bool m_bActive = true;
    std::string m_strOut;
    std::string m_strErr;
};
