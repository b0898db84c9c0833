"""The isolation stages of a scan in the vendor library's dumps, for the
tests that compare Corvane's precursors with them."""


def isolation_stages(scan):
    """The dump scan's reactions grouped into isolation stages, in stored
    order (none below MS2): a reaction on the mass of the one before it in an
    event with supplemental activation on (two tokens of one mass in the
    filter), or one marked as multiple activation, is a further activation
    of that stage."""
    if scan["msOrder"] < 2:
        return []
    supplemental = scan["filter"].get("supplementalActivationName") == "On"
    stages = []
    for reaction in scan["scanEvent"]["reactions"]:
        if stages and (reaction["multipleActivation"]
                       or (supplemental and reaction["precursorMass"] == stages[-1][0]["precursorMass"])):
            stages[-1].append(reaction)
        else:
            stages.append([reaction])
    return stages
