// The deploy, credentials and GitHub panels take their places on the project page.
import { DeployPanel } from "./DeployPanel.jsx";
import { GitHubChip } from "./GitHubChip.jsx";
import { provideProjectPanel } from "./panels.js";
import { ProjectCredentials } from "./ProjectCredentials.jsx";

provideProjectPanel("githubChip", GitHubChip);
provideProjectPanel("deployTarget", DeployPanel);
provideProjectPanel("credentials", ProjectCredentials);
