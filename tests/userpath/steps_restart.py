"""Steps on what a restart does with a failed task, for the restart_question and state routes:
- a download the service has no stream for fails, and the saved list holds it failed;
- the next start offers it again with every other unfinished task: the question comes, OK starts
  it again (it fails anew), Cancel removes it from the list.
"""
import os

from userpath_test import StepFailed, box_button, download_link, message_box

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


def offered_step(s, what, answer):
    """The freshly started program asks whether to go on with the unfinished tasks (the failed one
    among them); answer ("OK" or "Cancel") is clicked by mouse. Cancel removes the failed task from
    the saved list; OK leaves it there."""
    s.step("the start offers the failed task again (%s): %s" % (what, answer))
    box = s.wait(lambda: question_box(s), "the question on the unfinished tasks")
    s.click(box_button(s, box, answer))
    s.wait(lambda: not question_box(s), "the question to close")
    s.no_grab_left()
    if answer == "Cancel":
        s.wait(lambda: "e404" not in saved_states(s), "the failed task to leave the saved list")
    elif "e404" not in saved_states(s):
        raise StepFailed("the failed task left the saved list although OK went on with it")
