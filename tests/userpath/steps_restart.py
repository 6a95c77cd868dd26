"""Steps on what a restart does with a failed task, for the restart_question and state routes:
- a download the service has no stream for fails, and the saved list holds it failed;
- the next start goes on only with what was cut off: the failed task is not asked for again;
- a start whose list holds only finished and failed tasks asks nothing.
Whether the start asked is read once the saved tasks are in the list panel: the panel gets its
rows after the question (the question comes first), so once Remove All under the list is enabled
the question would be on the screen.
"""
import os

from userpath_test import StepFailed, download_link, message_box

QUESTION = "Would you like to restart the incomplete task?"


def saved_states(s):
    """The "State" of each task of the saved download list by its media id (the "Id" value of its
    comma text), or {} while there is no list file."""
    import csv
    path = os.path.join(s.root, "config", "Quillory", "downloadlist.sav")
    if not os.path.exists(path):
        return {}
    states, media = {}, None
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("["):
                media = None
            elif line.startswith("Comment="):
                values = next(csv.reader([line[len("Comment="):]]), [])
                media = next((v[len("Id="):] for v in values if v.startswith("Id=")), None)
            elif line.startswith("State=") and media is not None:
                states[media] = line[len("State="):]
    return states


def missing_asked(s):
    """How often the service was asked for the stream it does not have."""
    return len([e for e in s.service_log() if "e404" in e["path"] and e["status"] == 404])


def failed_download_step(s):
    """From the result page of "faults": the song whose stream the service does not have is
    downloaded and fails; answers how often the service was asked for it."""
    s.step("a download that fails: the saved list holds it failed")
    s.click(download_link(s, ("e404",)))
    s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    s.wait(lambda: saved_states(s).get("e404") == "7", "the failed task saved as failed", 120)
    s.no_grab_left()
    return missing_asked(s)


def question_box(s):
    return message_box(s, QUESTION)


def asks_nothing_step(s, what):
    """The freshly started program restores its list without the question."""
    s.step("the start asks nothing: %s" % what)

    def settled():
        if question_box(s):
            return "asked"
        return "restored" if s.prop("btnClearAll", "Enabled") else None
    if s.wait(settled, "the saved tasks in the list (Remove All enabled) or the question") == "asked":
        raise StepFailed("the start asked whether to go on although %s" % what)
    if saved_states(s).get("e404") != "7":
        raise StepFailed("the failed task is saved as %r after the start" % saved_states(s).get("e404"))
