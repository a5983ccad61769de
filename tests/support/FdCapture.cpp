/*
 * Points standard output and error at temporary files, then puts them back and reads the files.
 * Begin saves and redirects one descriptor, and End undoes that and returns the text.
 */
#include "support/FdCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

CFdCapture::CFdCapture()
{
    // Text buffered before the capture must still go to the real descriptors.
    std::fflush(stdout);
    std::fflush(stderr);
    m_out = Begin(STDOUT_FILENO);
    m_err = Begin(STDERR_FILENO);
}

CFdCapture::~CFdCapture()
{
    Stop();
}

CFdCapture::CRedirect CFdCapture::Begin(int fd)
{
    CRedirect redirect;
    redirect.m_nFd = fd;
    char path[] = "/tmp/tovrex-capture-XXXXXX";
    redirect.m_nFile = mkstemp(path);
    if (redirect.m_nFile < 0) {
        return redirect;
    }
    // The file lives on without a name until its descriptor closes.
    unlink(path);
    redirect.m_nSaved = dup(fd);
    dup2(redirect.m_nFile, fd);
    return redirect;
}

std::string CFdCapture::End(CRedirect& redirect)
{
    std::string text;
    if (redirect.m_nFile < 0) {
        return text;
    }
    dup2(redirect.m_nSaved, redirect.m_nFd);
    close(redirect.m_nSaved);
    // Writes through the redirected descriptor moved the shared offset to the end.
    lseek(redirect.m_nFile, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(redirect.m_nFile, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(redirect.m_nFile);
    redirect.m_nFile = -1;
    return text;
}

void CFdCapture::Stop()
{
    if (!m_bActive) {
        return;
    }
    m_bActive = false;
    std::fflush(stdout);
    std::fflush(stderr);
    m_strOut = End(m_out);
    m_strErr = End(m_err);
}
